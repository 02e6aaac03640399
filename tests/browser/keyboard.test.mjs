// What a running step tells and where the keyboard is meanwhile: focus stays on the step's
// announced status and never falls to the page, the tab order follows the drawing, lines that no
// longer hold give way to the outcome, a second Connect keeps step 2, a scan says what it found,
// and the reminder for the next unit is in view on a phone.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  applyWifi, closedPort, connectTo, holdCalls, messageOf, openPage, screenshot, startAll,
} from "./harness.mjs";
import { layoutProblems } from "./layout.mjs";

const HOME = "HomeNet";
const HOME_PASS = "secret-pass";
const SCAN = [{ ssid: HOME, auth: 3, rssi: -50 }, { ssid: "Other", auth: 3, rssi: -70 }];
const CONNECTED = (address) => `Connected! Your ATS is now on your home Wi-Fi with IP ${address}.`;
const NEXT_PORTAL = "Next: visit portal.torvik.example and enter the serial number from your unit label to set up notifications.";

let program, unit, browser, stopAll;

before(async () => {
  ({ program, unit, browser, stopAll } = await startAll());
});

after(() => stopAll?.());

/** Where the keyboard is: an element's id, a Show toggle by its field, else its tag. */
const here = (page) => page.evaluate(() => {
  const at = document.activeElement;
  if (at.classList.contains("toggle")) return `toggle:${at.dataset.for}`;
  return at.id || at.tagName.toLowerCase();
});

/** Waits until the page no longer scrolls (a smooth scroll has ended). */
async function scrollSettled(page) {
  let last = null;
  for (let tries = 0; tries < 100; tries++) {
    const now = await page.evaluate(() => scrollY);
    if (now === last) return;
    last = now;
    await page.waitForTimeout(100);
  }
}

const enabled = (page, id) => page.waitForFunction((i) => !document.getElementById(i).disabled, id, { timeout: 60000 });

/**
 * Samples, from now on, where focus is while an action runs (its buttons disabled): every sample
 * on the page itself or on a disabled control is kept in window.focusLost.
 */
const watchFocus = (page) => page.evaluate(() => {
  window.focusLost = [];
  const running = () => ["detectBtn", "scanBtn", "applyBtn"].some((id) => document.getElementById(id).disabled);
  setInterval(() => {
    const at = document.activeElement;
    if (running() && (!at || at === document.body || at.disabled)) window.focusLost.push(at ? at.id || at.tagName : "none");
  }, 5);
});

describe("keyboard alone", () => {
  test("the tab order follows the drawing: each Show toggle on its label's line, before its field", async () => {
    await unit.configure({});
    const { page, close } = await openPage(browser, program.url);
    const order = async (from, presses) => {
      await page.focus(from);
      const seen = [await here(page)];
      for (let n = 0; n < presses; n++) {
        await page.keyboard.press("Tab");
        seen.push(await here(page));
      }
      return seen;
    };
    assert.deepEqual(await order("#ip", 3), ["ip", "toggle:devPass", "devPass", "detectBtn"]);
    await connectTo(page, unit.address);
    assert.deepEqual(await order("#unitName", 5), ["unitName", "scanBtn", "staSsid", "toggle:staPass", "staPass", "applyBtn"]);
    for (const field of ["devPass", "staPass"]) {
      const [toggle, input] = await page.evaluate((f) => [`.toggle[data-for=${f}]`, `#${f}`]
        .map((s) => document.querySelector(s).getBoundingClientRect().toJSON()), field);
      assert.ok(toggle.bottom <= input.top, `the ${field} toggle is drawn above its field`);
    }
    await close();
  });

  test("a whole set-up: each running step holds focus on its announced status, never on the page", async () => {
    await unit.configure({ password: "label-pass", open_device_info: true, scan_results: SCAN, sta_ips: [null, "192.0.2.81"] });
    const { page, calls, close } = await openPage(browser, program.url);
    await watchFocus(page);
    const press = async (...keys) => {
      for (const key of keys) await page.keyboard.press(key);
    };

    await press("Tab", "Tab", "Control+A");
    await page.keyboard.type(unit.address);
    await press("Tab", "Tab");
    await page.keyboard.type("label-pass");
    await press("Tab");
    assert.equal(await here(page), "detectBtn");
    let hold = await holdCalls(page, "Shelly.GetDeviceInfo");
    await press("Enter");
    await page.waitForFunction(() => document.getElementById("devStatus").textContent !== "");
    assert.equal(await here(page), "devStatus");
    assert.equal(await page.getAttribute("#devStatus", "role"), "status");
    assert.equal((await messageOf(page, "#devStatus"))[0], `Connecting to the ATS at ${unit.address}...`);
    await hold.release();
    await page.waitForFunction(() => document.activeElement.id === "staSsid");

    await press("Shift+Tab");
    assert.equal(await here(page), "scanBtn");
    hold = await holdCalls(page, "WiFi.Scan");
    await press("Enter");
    await page.waitForFunction(() => document.getElementById("scanNote").textContent !== "");
    assert.equal(await here(page), "scanNote");
    assert.equal(await page.locator("#scanNote").innerText(), "Looking for Wi-Fi networks...");
    await hold.release();
    await page.waitForFunction(() => document.activeElement.closest("#networks") !== null);
    await press("Escape");
    assert.equal(await here(page), "staSsid");
    await page.keyboard.type(HOME);

    await press("Tab");
    assert.equal(await here(page), "toggle:staPass");
    await press("Enter");
    assert.equal(await page.getAttribute("#staPass", "type"), "text");
    await press("Tab");
    await page.keyboard.type(HOME_PASS);
    hold = await holdCalls(page, "WiFi.SetConfig");
    await press("Enter");
    await page.waitForFunction(() => document.getElementById("wifiLog").innerText.includes("Setting Wi-Fi credentials"));
    assert.equal(await here(page), "wifiLog");
    await hold.release();
    await page.waitForFunction(() => document.activeElement.closest("#wifiLog .callout.ok") !== null, null, { timeout: 40000 });
    assert.equal(calls.filter((c) => c.method === "WiFi.SetConfig").length, 1);
    assert.deepEqual(await page.evaluate(() => window.focusLost), []);
    await close();
  });

  test("Enter in the device password connects, focus staying there, and never falls to the page", async () => {
    await unit.configure({ delay_ms: 600, sta_ips: ["192.0.2.82"] });
    const { page, close } = await openPage(browser, program.url);
    await watchFocus(page);
    await page.fill("#ip", unit.address);
    await page.focus("#devPass");
    // Held, so that a slow machine cannot see step 2 open before it looks at the focus.
    const hold = await holdCalls(page, "Shelly.GetDeviceInfo");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("detectBtn").disabled);
    assert.equal(await here(page), "devPass", "a field that stays usable keeps the focus");
    await hold.release();
    await page.waitForSelector("#wifiCard:not([hidden])");
    assert.deepEqual(await page.evaluate(() => window.focusLost), []);
    await close();
  });

  test("step 2 starts on the first entry still to give", async () => {
    const cases = [
      { id: "torvik-ats-000001", name: "Living Room ATS", start: "staSsid" },
      { id: "torvik-ats-000002", name: null, start: "unitName" },
      { id: "torvik-ats-000003", name: "", start: "unitName" },
    ];
    const { page, close } = await openPage(browser, program.url);
    for (const c of cases) {
      await unit.configure({ id: c.id, name: c.name });
      await connectTo(page, unit.address);
      assert.equal(await here(page), c.start, `a unit named ${JSON.stringify(c.name)}`);
    }
    await close();
  });
});

describe("lines that no longer hold", () => {
  /** Keeps every state of the progress area's messages, as each change left it. */
  const recordLog = (page) => page.evaluate(() => {
    window.logStates = [];
    const log = document.getElementById("wifiLog");
    new MutationObserver(() => {
      window.logStates.push([...log.querySelectorAll(".callout > span:last-child")].map((s) => s.textContent));
    }).observe(log, { childList: true, subtree: true, characterData: true });
  });
  const underWay = (line) => line.endsWith("...");

  const cases = [
    { name: "connected", config: { sta_ips: [null, "192.0.2.83"] },
      seen: ["Checking that this is still the ATS found in step 1...", "Setting Wi-Fi credentials...",
        "Waiting for the ATS to connect to your Wi-Fi..."],
      end: [CONNECTED("192.0.2.83"), NEXT_PORTAL] },
    { name: "renamed, then connected", config: { sta_ips: ["192.0.2.84"] }, rename: "Shed",
      seen: ["Checking that this is still the ATS found in step 1...", "Setting the name Shed...",
        "Setting Wi-Fi credentials...", "Waiting for the ATS to connect to your Wi-Fi..."],
      end: [CONNECTED("192.0.2.84"), NEXT_PORTAL] },
    { name: "not confirmed after the wait", config: { sta_ips: ["0.0.0.0"] },
      end: [/^Could not confirm the connection within \d+ seconds\./, /^The ATS could not join the network yet\./] },
    { name: "the change never answered, then connected", config: { hanging: ["WiFi.SetConfig"], sta_ips: ["192.0.2.85"] },
      end: [/^The ATS did not answer the Wi-Fi change\./, CONNECTED("192.0.2.85"), NEXT_PORTAL] },
    { name: "a refused name, then connected",
      config: { sta_ips: ["192.0.2.86"], unsupported: ["Sys.SetConfig"] }, rename: "Shed",
      end: [/^Could not set the name: .*No handler for Sys\.SetConfig/, CONNECTED("192.0.2.86"), NEXT_PORTAL] },
    { name: "a refused change", config: { unsupported: ["WiFi.SetConfig"] },
      end: ['Failed: {"code":404,"message":"No handler for WiFi.SetConfig"}'] },
  ];
  for (const c of cases) {
    test(`${c.name}: only the outcome and what still holds stay`, async () => {
      await unit.configure(c.config);
      const { page, close } = await openPage(browser, program.url);
      await connectTo(page, unit.address);
      if (c.rename) await page.fill("#unitName", c.rename);
      await recordLog(page);
      await applyWifi(page, HOME, HOME_PASS);

      const end = await messageOf(page, "#wifiLog");
      assert.equal(end.length, c.end.length, end.join("\n"));
      c.end.forEach((expected, index) => {
        if (typeof expected === "string") assert.equal(end[index], expected);
        else assert.match(end[index], expected);
      });
      const states = await page.evaluate(() => window.logStates);
      for (const lines of states) {
        assert.ok(lines.slice(0, -1).every((line) => !underWay(line)), `a line under way above another: ${lines.join(" | ")}`);
      }
      if (c.seen) {
        const shown = [...new Set(states.map((lines) => lines.at(-1)).filter((line) => line && underWay(line)))];
        assert.deepEqual(shown, c.seen);
      }
      await close();
    });
  }
});

describe("a second Connect", () => {
  /** Counts, from now on, every time step 2 is hidden. */
  const countHidings = (page) => page.evaluate(() => {
    window.stepTwoHidden = 0;
    const card = document.getElementById("wifiCard");
    new MutationObserver(() => {
      if (card.hidden) window.stepTwoHidden++;
    }).observe(card, { attributes: true, attributeFilter: ["hidden"] });
  });

  const cases = [
    { name: "the same unit: step 2 stays as it was, the name being typed kept",
      again: { sta_ips: ["192.0.2.87"] }, hidden: 0, log: [CONNECTED("192.0.2.87"), NEXT_PORTAL], unitName: "Shed",
      another: true, focus: "staSsid" },
    { name: "another unit at the address: step 2 stays shown, afresh for it",
      again: { id: "torvik-ats-bbbbbb", name: "Barn" }, hidden: 0, log: [], unitName: "Barn", another: false,
      focus: "staSsid" },
    { name: "no unit answers: step 2 closes once, as it has no unit", gone: true, hidden: 1 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await unit.configure({ sta_ips: ["192.0.2.87"] });
      const { page, close } = await openPage(browser, program.url);
      await connectTo(page, unit.address);
      await applyWifi(page, HOME, HOME_PASS);
      await page.fill("#unitName", "Shed");
      await countHidings(page);
      if (c.again) await unit.configure(c.again);
      const hold = await holdCalls(page, "Shelly.GetDeviceInfo");
      if (c.gone) await page.fill("#ip", `127.0.0.1:${await closedPort()}`);
      await page.click("#detectBtn");
      await page.waitForFunction(() => document.getElementById("devStatus").textContent !== "");
      assert.equal(await page.isVisible("#wifiCard"), true, "step 2 shown while the unit is looked for");
      assert.equal(await page.isDisabled("#applyBtn"), true);
      await hold.release();
      await enabled(page, "detectBtn");

      assert.equal(await page.evaluate(() => window.stepTwoHidden), c.hidden);
      if (c.gone) {
        assert.equal(await page.isVisible("#wifiCard"), false);
        assert.match((await messageOf(page, "#devErr"))[0], /^Cannot reach the ATS at /);
      } else {
        assert.deepEqual(await messageOf(page, "#wifiLog"), c.log);
        assert.equal(await page.inputValue("#unitName"), c.unitName);
        assert.equal(await page.inputValue("#staSsid"), HOME, "the home network stays");
        assert.equal(await page.isVisible("#anotherBtn"), c.another);
        assert.equal((await page.getAttribute("#applyBtn", "class")).includes("quiet"), c.another);
        assert.equal(await here(page), c.focus);
      }
      await close();
    });
  }
});

describe("what a scan found", () => {
  test("only hidden networks, none at all, or no scan: each said as it is", async () => {
    const cases = [
      { config: { scan_results: [{ ssid: "", auth: 3, rssi: -40 }, { ssid: null, auth: 0, rssi: -60 }] },
        note: "Only hidden networks were found; type the network name." },
      { config: { scan_results: [] }, note: "No Wi-Fi networks were found; type the network name." },
      { config: { unsupported: ["WiFi.Scan"] }, note: "Could not scan; type the network name." },
      { config: { scan_results: [{ ssid: "", auth: 3, rssi: -40 }, ...SCAN] }, note: "", listed: 2 },
    ];
    await unit.configure({});
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    for (const c of cases) {
      await unit.configure(c.config);
      await page.click("#scanBtn");
      await enabled(page, "scanBtn");
      const what = JSON.stringify(c.config);
      assert.equal(await page.locator("#scanNote").innerText(), c.note, what);
      assert.equal(await page.locator("#networks button:visible").count(), c.listed ?? 0, what);
      assert.equal(await here(page), c.listed ? "button" : "scanBtn", what);
      if (c.listed) await page.keyboard.press("Escape");
    }
    await close();
  });
});

describe("the next unit's reminder on a phone", () => {
  /** The part of `selector` that lies outside the window, in px; 0 when it is fully in view. */
  const outside = (page, selector) => page.evaluate((s) => {
    const box = document.querySelector(s).getBoundingClientRect();
    return Math.max(0, -box.top) + Math.max(0, box.bottom - innerHeight);
  }, selector);

  const triggers = [
    { name: "Set up another ATS", go: async (page) => {
      await page.focus("#anotherBtn");
      await page.keyboard.press("Enter");
    } },
    { name: "another unit found before the change", go: async (page) => {
      await unit.configure({ id: "torvik-ats-cccccc" });
      await page.click("#applyBtn");
      await page.waitForSelector("#wifiCard", { state: "hidden" });
    } },
  ];
  for (const trigger of triggers) {
    for (const locale of ["en-US", "fi-FI"]) {
      test(`after ${trigger.name}, ${locale}, 320 px: the note and the password field in view`, async () => {
        await unit.configure({ sta_ips: ["192.0.2.88"] });
        const { page, close } = await openPage(browser, program.url, { width: 320, height: 568 }, { locale });
        await connectTo(page, unit.address);
        await applyWifi(page, HOME, HOME_PASS);
        await trigger.go(page);
        await scrollSettled(page);
        assert.notEqual(await page.locator("#nextNote").innerText(), "");
        assert.equal(await outside(page, "#nextNote"), 0, "the note is fully in view");
        assert.equal(await outside(page, "#devPass"), 0, "the password field is in view");
        assert.equal(await here(page), "devPass");
        await close();
      });
    }
  }
});

describe("screenshots", () => {
  const WIDTHS = [320, 1280];

  /** The states this file is about, drawn one after the other on one page, each at both widths. */
  async function drawStates(page, name) {
    const problems = [];
    const shoot = async (state) => {
      for (const width of WIDTHS) {
        await page.setViewportSize({ width, height: 568 });
        problems.push(...(await layoutProblems(page)).map((problem) => `${state} at ${width} px: ${problem}`));
        await screenshot(page, `${name}-${width}-${state}.png`);
      }
    };
    await unit.configure({ scan_results: [{ ssid: "", auth: 3, rssi: -40 }], sta_ips: [null, "192.0.2.89"] });
    await connectTo(page, unit.address);
    await page.click("#scanBtn");
    await enabled(page, "scanBtn");
    await page.fill("#staSsid", HOME);
    await page.fill("#staPass", HOME_PASS);
    const hold = await holdCalls(page, "WiFi.SetConfig");
    await page.focus("#staPass");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("wifiLog").innerText.includes("..."));
    await shoot("applying");
    await hold.release();
    await enabled(page, "applyBtn");
    const again = await holdCalls(page, "Shelly.GetDeviceInfo");
    await page.focus("#detectBtn");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("devStatus").textContent !== "");
    await shoot("connecting-again");
    await again.release();
    await enabled(page, "detectBtn");
    // The reminder as a phone's window shows it, right after the scroll.
    await page.setViewportSize({ width: 320, height: 568 });
    await page.focus("#anotherBtn");
    await page.keyboard.press("Enter");
    await scrollSettled(page);
    problems.push(...(await layoutProblems(page)).map((problem) => `next-unit: ${problem}`));
    await screenshot(page, `${name}-320-next-unit-view.png`, { fullPage: false });
    return problems;
  }

  test("at 320 and 1280 px, English and Finnish, light and dark", async () => {
    const problems = [];
    for (const colorScheme of ["dark", "light"]) {
      for (const locale of ["en-US", "fi-FI"]) {
        const { page, close } = await openPage(browser, program.url, { width: 1280, height: 568 }, { colorScheme, locale });
        problems.push(...await drawStates(page, `steps-${colorScheme}-${locale.slice(0, 2)}`));
        await close();
      }
    }
    assert.deepEqual(problems, []);
  });
});
