// The keyboard and the focus: the tab order follows the drawing, each running step holds focus on
// its announced status and never lets it fall to the page, focus goes where the flow goes next,
// the Show toggles and Enter and Escape do what they should, and a whole set-up works from the
// keyboard alone.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  applyWifi, connectTo, count, focusedId, here, holdCalls, HOME, HOME_PASS, messageOf, openPage,
  startForFile,
} from "./harness.mjs";

const SCAN = [{ ssid: HOME, auth: 3, rssi: -50 }, { ssid: "Other", auth: 3, rssi: -70 }];

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

const connect = (page, password = "") => connectTo(page, unit.address, password);
const focusIn = (page, selector) => page.evaluate((s) => document.activeElement.closest(s) !== null, selector);

async function waitForFocus(page, predicate, arg) {
  await page.waitForFunction(predicate, arg, { timeout: 40000 });
}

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

describe("focus", () => {
  test("goes to step 2 after a detection, to the error after a failure, to the outcome after applying", async () => {
    await unit.configure({ sta_ips: ["192.0.2.31"] });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    assert.equal(await focusedId(page), "staSsid", "the network name, as the unit's name is filled in");
    await applyWifi(page, "Home", "secret-pass");
    assert.equal(await focusIn(page, "#wifiLog .callout.ok"), true);

    await unit.configure({ password: "label-pass" });
    await connectTo(page, unit.address, "");
    assert.equal(await focusIn(page, "#devErr"), true);
    await close();
  });

  test("the whole set-up from the keyboard alone", async () => {
    await unit.configure({ sta_ips: [null, "192.0.2.32"], password: "label-pass",
      scan_results: [{ ssid: "HomeNet", auth: 3, rssi: -50 }, { ssid: "Other", auth: 3, rssi: -70 }] });
    const { page, calls, close } = await openPage(browser, program.url);
    const keys = async (...names) => {
      for (const name of names) await page.keyboard.press(name);
    };
    await keys("Tab");
    assert.equal(await focusedId(page), "language", "the language menu in the header comes first");
    await keys("Tab");
    assert.equal(await focusedId(page), "ip");
    await keys("Control+A");
    await page.keyboard.type(unit.address);
    await keys("Tab", "Tab");
    assert.equal(await focusedId(page), "devPass");
    await page.keyboard.type("label-pass");
    await keys("Tab");
    assert.equal(await focusedId(page), "detectBtn");
    await keys("Enter");
    await waitForFocus(page, () => document.activeElement.id === "staSsid");

    await keys("Shift+Tab");
    assert.equal(await focusedId(page), "scanBtn");
    await keys("Enter");
    await waitForFocus(page, () => document.activeElement.closest("#networks") !== null);
    await keys("Enter");
    assert.equal(await page.inputValue("#staSsid"), "HomeNet");
    assert.equal(await focusedId(page), "staPass");
    await page.keyboard.type("secret-pass");
    await keys("Tab");
    assert.equal(await focusedId(page), "applyBtn");
    await keys("Enter");
    await waitForFocus(page, () => document.activeElement.closest("#wifiLog .callout.ok") !== null);
    assert.match(await page.evaluate(() => document.activeElement.innerText), /Connected! .* with IP 192\.0\.2\.32\./);
    assert.deepEqual(calls.find((c) => c.method === "WiFi.SetConfig").params,
      { config: { sta: { ssid: "HomeNet", pass: "secret-pass", enable: true } } });
    await close();
  });
});

describe("password toggles", () => {
  test("show and hide both passwords from the keyboard", async () => {
    await unit.configure({});
    const { page, close } = await openPage(browser, program.url);
    await page.focus("#devPass");
    await page.keyboard.press("Shift+Tab");
    const toggle = page.locator('.toggle[data-for="devPass"]');
    assert.equal(await toggle.evaluate((b) => b === document.activeElement), true);
    assert.equal(await toggle.getAttribute("aria-label"), "Show the device password");
    await page.keyboard.press("Enter");
    assert.equal(await page.getAttribute("#devPass", "type"), "text");
    assert.equal(await toggle.getAttribute("aria-pressed"), null, "the label alone tells the state");
    assert.equal(await toggle.getAttribute("aria-label"), "Hide the device password");
    await page.keyboard.press("Space");
    assert.equal(await page.getAttribute("#devPass", "type"), "password");
    assert.equal(await toggle.getAttribute("aria-label"), "Show the device password");

    await connect(page);
    await page.focus('.toggle[data-for="staPass"]');
    await page.keyboard.press("Enter");
    assert.equal(await page.getAttribute("#staPass", "type"), "text");
    assert.equal(await page.getAttribute('.toggle[data-for="staPass"]', "aria-label"), "Hide the Wi-Fi password");
    await close();
  });
});

describe("Enter and Escape", () => {
  test("Enter in a password field submits its step; Escape closes the network list", async () => {
    await unit.configure({ sta_ips: ["192.0.2.57"], scan_results: [{ ssid: "HomeNet", auth: 3, rssi: -50 }] });
    const { page, calls, close } = await openPage(browser, program.url);
    await page.fill("#ip", unit.address);
    await page.focus("#devPass");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#wifiCard:not([hidden])");
    await page.click("#scanBtn");
    await page.waitForSelector("#networks:not([hidden])");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#networks"), false);
    assert.equal(await focusedId(page), "staSsid");
    await page.fill("#staSsid", "HomeNet");
    await page.fill("#staPass", "secret-pass");
    await page.focus("#staPass");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.getElementById("applyBtn").disabled && document.querySelector("#wifiLog .callout.ok"),
      null, { timeout: 40000 });
    assert.equal(count(calls, "WiFi.SetConfig"), 1);
    await close();
  });
});
