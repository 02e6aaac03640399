// An installer setting up several units in one visit: each named, the home network typed once,
// the Wi-Fi change sent only to the unit shown, the reminder for the next unit in view on a phone,
// and a record of what was done that survives a reload and can be copied for a job sheet.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  answerQuestion, applyWifi, connectTo, count, focusedId, here, HOME, HOME_PASS, messageOf, openPage, pageQuestion,
  recordRows, screenshot, scrollSettled, seriousViolations, startFakeUnit, startForFile,
} from "./harness.mjs";

const CLIPBOARD = { permissions: ["clipboard-read", "clipboard-write"] };
const SHOWN_TIME = /^\d{1,2}:\d\d( [AP]M)?$/;
const SHEET_TIME = /^\d{4}-\d\d-\d\d \d\d:\d\d$/;
const HEADER = ["Name", "ID", "Home network", "Outcome", "Time"];
const UNIT_A = "torvik-ats-aaaaaa";
const UNIT_B = "torvik-ats-bbbbbb";

let program, unit, second, browser;
startForFile((started) => ({ program, unit, browser } = started));

before(async () => {
  second = await startFakeUnit();
});

after(() => second?.stop());

const frames = async (fake, method) =>
  (await fake.takeLog()).map((entry) => entry.body).filter((body) => body.includes(`"method":"${method}"`));

/** The part of `selector` that lies outside the window, in px; 0 when it is fully in view. */
const outside = (page, selector) => page.evaluate((s) => {
  const box = document.querySelector(s).getBoundingClientRect();
  return Math.max(0, -box.top) + Math.max(0, box.bottom - innerHeight);
}, selector);

async function pressUntilFocused(page, key, id) {
  for (let presses = 0; presses < 12; presses++) {
    if (await focusedId(page) === id) return;
    await page.keyboard.press(key);
  }
  assert.fail(`${key} never reached #${id}`);
}

describe("several units in one visit", () => {
  test("two units one after the other, the second by keyboard alone, then the first again", async () => {
    await unit.configure({ id: "torvik-ats-aaaaaa", password: "pass-a", sta_ips: [null, "192.0.2.71"] });
    await second.configure({ id: "torvik-ats-bbbbbb", name: null, password: "pass-b", sta_ips: ["0.0.0.0"] });
    const opened = await openPage(browser, program.url, undefined, CLIPBOARD);
    const { page, calls } = opened;

    // The first unit, named on the way.
    await connectTo(page, unit.address, "pass-a");
    assert.equal(await page.inputValue("#unitName"), "Living Room ATS", "prefilled with the unit's name");
    await page.fill("#unitName", " Garage ");
    await unit.takeLog();
    await applyWifi(page, "HomeNet", "secret-pass");
    const [rename, wifi] = [await frames(unit, "Sys.SetConfig"), calls.findIndex((c) => c.method === "WiFi.SetConfig")];
    assert.ok(rename.includes('{"id":1,"method":"Sys.SetConfig","params":{"config":{"device":{"name":"Garage"}}}}'));
    assert.ok(calls.findIndex((c) => c.method === "Sys.SetConfig") < wifi, "named before the Wi-Fi change");
    assert.deepEqual(await messageOf(page, "#wifiLog"), [
      "Connected! Your ATS is now on your home Wi-Fi with IP 192.0.2.71.",
      "Next: visit portal.torvik.example and enter the serial number from your unit label to set up notifications.",
    ]);
    assert.deepEqual(await page.locator("#wifiLog a[target=_blank]").evaluateAll((links) =>
      links.map((a) => [a.innerText, a.getAttribute("href")])), [
      ["Open the unit at http://192.0.2.71", "http://192.0.2.71"],
    ], "never a link by the unit's name, which leads wherever answers to it");
    assert.equal(await page.locator("#wifiLog .open-note").innerText(),
      "This link works once this computer is back on your home network.");
    assert.deepEqual((await recordRows(page)).map((row) => row.slice(0, 4)),
      [["Garage", "torvik-ats-aaaaaa", "HomeNet", "192.0.2.71"]]);

    // The second unit, from the keyboard alone, without typing the home network again.
    await pressUntilFocused(page, "Tab", "anotherBtn");
    await page.keyboard.press("Enter");
    assert.equal(await focusedId(page), "devPass");
    assert.equal(await page.inputValue("#ip"), "192.168.33.1");
    assert.equal(await page.inputValue("#devPass"), "");
    assert.equal(await page.isVisible("#wifiCard"), false);
    assert.equal(await page.isVisible("#devOk"), false);
    assert.equal(await page.locator("#nextNote .callout").innerText(),
      "Next unit: connect this computer to that unit's TORVIK-ATS Wi-Fi network first, then enter its device password.");
    assert.equal(await page.inputValue("#staSsid"), "HomeNet", "the home network is kept");
    assert.equal(await page.inputValue("#staPass"), "secret-pass");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focusedId(page), "ip");
    await page.keyboard.press("Control+A");
    await page.keyboard.type(second.address); // the fake unit stands in for 192.168.33.1
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.type("pass-b");
    await pressUntilFocused(page, "Tab", "detectBtn");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement.id === "unitName");
    assert.equal(await page.inputValue("#unitName"), "", "a unit without a name");
    assert.equal(await page.locator("#nextNote").innerText(), "", "the reminder has done its job");
    await page.keyboard.type("Barn");
    await pressUntilFocused(page, "Tab", "applyBtn");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement.closest("#wifiLog .callout.warn") !== null,
      null, { timeout: 40000 });
    const sent = calls.filter((c) => c.method === "WiFi.SetConfig").at(-1);
    assert.equal(sent.ip, second.address);
    assert.deepEqual(sent.params, { config: { sta: { ssid: "HomeNet", pass: "secret-pass", enable: true } } });
    assert.ok((await frames(second, "Sys.SetConfig")).some((body) => body.includes('"name":"Barn"')));

    const rows = await recordRows(page);
    assert.deepEqual(rows.map((row) => row.slice(0, 4)), [
      ["Garage", "torvik-ats-aaaaaa", "HomeNet", "192.0.2.71"],
      ["Barn", "torvik-ats-bbbbbb", "HomeNet", "not confirmed"],
    ]);
    for (const row of rows) assert.match(row[6], SHOWN_TIME);
    await screenshot(page, "record-two-units-1280.png");
    await page.setViewportSize({ width: 375, height: 800 });
    await screenshot(page, "record-two-units-375.png");
    await page.setViewportSize({ width: 1280, height: 900 });
    assert.deepEqual(await seriousViolations(page), []);

    // Copied as tab-separated text with a header line.
    await page.click("#copyBtn");
    await page.waitForFunction(() => document.getElementById("copyNote").textContent !== "");
    assert.equal(await page.locator("#copyNote").innerText(), "Copied. You can paste the list into your job sheet.");
    const lines = (await page.evaluate(() => navigator.clipboard.readText())).split("\n");
    assert.equal(lines.pop(), "", "ends with a line feed");
    assert.deepEqual(lines.map((line) => line.split("\t").slice(0, 4)), [
      HEADER.slice(0, 4),
      ["Garage", "torvik-ats-aaaaaa", "HomeNet", "192.0.2.71"],
      ["Barn", "torvik-ats-bbbbbb", "HomeNet", "not confirmed"],
    ]);
    assert.equal(lines[0].split("\t")[6], "Time");
    for (const line of lines.slice(1)) assert.match(line.split("\t")[6], SHEET_TIME);

    // The first unit once more: its row is updated, not repeated.
    await unit.configure({ id: "torvik-ats-aaaaaa", name: "Garage", sta_ips: ["192.0.2.72"] });
    await page.click("#anotherBtn");
    await connectTo(page, unit.address, "");
    await page.fill("#unitName", "Garage west");
    await page.click("#applyBtn");
    await page.waitForFunction(() => !document.getElementById("applyBtn").disabled, null, { timeout: 40000 });
    assert.deepEqual((await recordRows(page)).map((row) => row.slice(0, 4)), [
      ["Garage west", "torvik-ats-aaaaaa", "HomeNet", "192.0.2.72"],
      ["Barn", "torvik-ats-bbbbbb", "HomeNet", "not confirmed"],
    ]);
    assert.equal(await page.locator("#copyNote").innerText(), "", "the copy note is gone once the list changed");
    // Three detections, and the check of the unit's id right before each of the three changes.
    assert.equal(count(calls, "Shelly.GetDeviceInfo"), 6);
    await opened.close();
  });

  test("a failed rename is shown and the Wi-Fi change goes on", async () => {
    await unit.configure({ unsupported: ["Sys.SetConfig"], sta_ips: ["192.0.2.73"] });
    const { page, calls, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await page.fill("#unitName", "Shed");
    await applyWifi(page, "HomeNet", "secret-pass");
    const messages = await messageOf(page, "#wifiLog");
    assert.equal(messages[0],
      'Could not set the name: {"code":404,"message":"No handler for Sys.SetConfig"}. The Wi-Fi settings are sent all the same.');
    assert.equal(await page.locator("#wifiLog .callout").nth(0).getAttribute("class"), "callout err");
    assert.equal(count(calls, "WiFi.SetConfig"), 1);
    assert.match(messages[1], /^Connected! .* with IP 192\.0\.2\.73\.$/);
    assert.deepEqual((await recordRows(page))[0].slice(0, 4), ["Living Room ATS", "torvik-ats-a1b2c3", "HomeNet", "192.0.2.73"]);
    await close();
  });

  test("a name over 64 bytes is refused before anything is sent; 64 bytes are sent", async () => {
    await unit.configure({ sta_ips: ["192.0.2.74"] });
    const { page, calls, alerts, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await page.fill("#unitName", "\u00fc".repeat(33)); // 33 characters, 66 bytes
    await page.fill("#staSsid", "HomeNet");
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    assert.deepEqual(await pageQuestion(page), {
      title: "Name too long", text: "The name is 66 bytes long; the ATS takes names of at most 64 bytes. Shorten the name.",
      buttons: ["Go back"], focused: "Go back" });
    await answerQuestion(page, "Go back");
    assert.deepEqual(alerts, []);
    assert.equal(count(calls, "Sys.SetConfig") + count(calls, "WiFi.SetConfig"), 0);

    await page.fill("#unitName", "\u00fc".repeat(32));
    await applyWifi(page, "HomeNet", "secret-pass");
    assert.deepEqual(calls.find((c) => c.method === "Sys.SetConfig").params,
      { config: { device: { name: "\u00fc".repeat(32) } } });
    await close();
  });

  test("an unchanged or empty name is not sent", async () => {
    await unit.configure({ sta_ips: ["192.0.2.75"] });
    const { page, calls, close } = await openPage(browser, program.url);
    for (const name of ["Living Room ATS", "  "]) {
      await connectTo(page, unit.address);
      await page.fill("#unitName", name);
      await applyWifi(page, "HomeNet", "secret-pass");
    }
    assert.equal(count(calls, "Sys.SetConfig"), 0);
    assert.equal(count(calls, "WiFi.SetConfig"), 2);
    await close();
  });

  test("a unit whose id is no host name gets the address link alone", async () => {
    await unit.configure({ id: "ATS_01 <x>", sta_ips: ["192.0.2.76"] });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await applyWifi(page, "HomeNet", "secret-pass");
    assert.equal(await page.locator("#wifiLog a[target=_blank]").count(), 1);
    assert.equal(await page.locator("#wifiLog .open-note").innerText(),
      "This link works once this computer is back on your home network.");
    assert.deepEqual((await recordRows(page))[0].slice(1, 2), ["ATS_01 <x>"]);
    await close();
  });
});

describe("the right unit", () => {
  const cases = [
    { name: "another unit joined at the same address after step 2 opened", finishFirst: false },
    { name: "Connect to Wi-Fi pressed again for a unit already done, another unit now at its address", finishFirst: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await unit.configure({ id: UNIT_A, name: "Garage", sta_ips: ["192.0.2.41"] });
      const { page, calls, close } = await openPage(browser, program.url);
      await connectTo(page, unit.address);
      if (c.finishFirst) {
        await applyWifi(page, "HomeNet", "secret-pass");
        assert.deepEqual(await recordRows(page, 4), [["Garage", UNIT_A, "HomeNet", "192.0.2.41"]]);
        // Done: the next unit is the bright button, the same unit again the quiet one.
        assert.equal(await page.getAttribute("#applyBtn", "class"), "full quiet");
        assert.equal(await page.getAttribute("#anotherBtn", "class"), "full");
      }
      // The computer is now on another unit's network: it answers at the same address.
      await unit.configure({ id: UNIT_B, name: "Barn", sta_ips: ["192.0.2.42"] });
      const setConfigsBefore = count(calls, "WiFi.SetConfig");
      await page.fill("#unitName", "Renamed");
      await page.fill("#staSsid", "HomeNet");
      await page.fill("#staPass", "secret-pass");
      await page.click("#applyBtn");
      await page.waitForSelector("#wifiCard", { state: "hidden" });

      assert.equal(count(calls, "WiFi.SetConfig"), setConfigsBefore, "nothing sent to the other unit");
      assert.equal(count(calls, "Sys.SetConfig"), 0, "the other unit not renamed");
      assert.match((await messageOf(page, "#nextNote"))[0],
        new RegExp(`^Another ATS answered at this address \\(ID ${UNIT_B}\\), not the one found before, so the Wi-Fi settings were not sent\\.`));
      assert.equal(await page.locator("#nextNote .callout.warn").count(), 1);
      assert.equal(await focusedId(page), "devPass");
      assert.equal(await page.inputValue("#ip"), unit.address, "the address is kept");
      assert.deepEqual(await recordRows(page, 4), c.finishFirst ? [["Garage", UNIT_A, "HomeNet", "192.0.2.41"]] : []);

      // Step 1 again, for the unit that is there now.
      await connectTo(page, unit.address);
      await applyWifi(page, "HomeNet", "secret-pass");
      const rows = await recordRows(page, 4);
      assert.deepEqual(rows.at(-1), ["Barn", UNIT_B, "HomeNet", "192.0.2.42"]);
      await close();
    });
  }
});

describe("nothing lost on a reload", () => {
  /** Collects the browser's leave-page questions and lets the page go. */
  function leaveQuestions(page) {
    const asked = [];
    page.on("dialog", (dialog) => {
      if (dialog.type() === "beforeunload") asked.push(dialog.type());
    });
    return asked;
  }

  test("a reload in the middle of a change keeps the record and lists the unit as not confirmed", async () => {
    await unit.configure({ id: UNIT_A, name: "Garage", sta_ips: ["192.0.2.43"] });
    const opened = await openPage(browser, program.url, undefined, CLIPBOARD);
    const { page } = opened;
    const asked = leaveQuestions(page);
    await connectTo(page, unit.address);
    await applyWifi(page, "HomeNet", "secret-pass");
    await page.click("#anotherBtn");

    await unit.configure({ id: UNIT_B, name: "Barn", hanging: ["WiFi.SetConfig"] });
    await connectTo(page, unit.address);
    await page.fill("#staSsid", "HomeNet");
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await page.waitForFunction(() => document.getElementById("applyBtn").disabled);
    await page.reload();
    assert.equal(asked.length, 1, "asked before leaving a change under way");
    assert.deepEqual(await recordRows(page, 4), [
      ["Garage", UNIT_A, "HomeNet", "192.0.2.43"],
      ["Barn", UNIT_B, "HomeNet", "not confirmed"],
    ]);
    assert.equal((await messageOf(page, "#nextNote"))[0],
      "The page was left while the Wi-Fi settings were being sent to Barn; it is listed below as not confirmed.");
    assert.equal(await page.isVisible("#wifiCard"), false);
    await screenshot(page, "reloaded-mid-change-1280.png");

    // Back and Forward show it too; once copied, leaving asks nothing.
    await page.goto("about:blank");
    await page.goBack();
    await page.waitForSelector("#recordCard:not([hidden])");
    assert.equal((await recordRows(page, 4)).length, 2);
    await page.click("#copyBtn");
    await page.waitForFunction(() => document.getElementById("copyNote").textContent !== "");
    const before = asked.length;
    await page.reload();
    assert.equal(asked.length, before, "nothing to lose, nothing asked");
    assert.equal((await recordRows(page, 4)).length, 2);
    await opened.close();
  });

  test("after a reload mid-change, the note stays in view, and the unit found again updates its row", async () => {
    await unit.configure({ id: UNIT_B, name: "Barn", hanging: ["WiFi.SetConfig"] });
    const { page, calls, close } = await openPage(browser, program.url, { width: 320, height: 568 });
    await connectTo(page, unit.address);
    await page.fill("#staSsid", HOME);
    await page.fill("#staPass", HOME_PASS);
    await page.click("#applyBtn");
    await page.waitForFunction(() => document.getElementById("applyBtn").disabled);
    // The window is down at step 2, where the reload leaves nothing.
    assert.ok(await page.evaluate(() => scrollY) > 0);
    await page.reload();
    await scrollSettled(page);
    assert.match((await messageOf(page, "#nextNote"))[0], /^The page was left while the Wi-Fi settings were being sent to Barn;/);
    // A fraction of a pixel is rounding, not the note out of view.
    assert.ok(await outside(page, "#nextNote") < 1, "the note is fully in view");

    // The unit has joined meanwhile: step 1 finds it, asks it, and its row says where it is.
    await unit.configure({ id: UNIT_B, name: "Barn", sta_ips: ["192.0.2.47"] });
    calls.length = 0;
    await connectTo(page, unit.address);
    assert.equal(count(calls, "WiFi.GetStatus"), 1);
    assert.equal(count(calls, "WiFi.SetConfig"), 0, "nothing is sent to it");
    assert.deepEqual(await recordRows(page, 4), [["Barn", UNIT_B, HOME, "192.0.2.47"]]);
    assert.equal(await page.evaluate(() => sessionStorage.getItem("torvik-ats-setup").includes(`"address":"192.0.2.47"`)), true);

    // A unit that has not joined leaves its row as it is, asked once.
    await unit.configure({ id: UNIT_B, name: "Barn", sta_ips: ["0.0.0.0"] });
    calls.length = 0;
    await connectTo(page, unit.address);
    assert.equal(count(calls, "WiFi.GetStatus"), 0, "a row with an address is not asked about");
    assert.deepEqual(await recordRows(page, 4), [["Barn", UNIT_B, HOME, "192.0.2.47"]]);
    await close();
  });

  test("a page with nothing done keeps nothing", async () => {
    const { page, close } = await openPage(browser, program.url);
    await page.reload();
    assert.equal(await page.evaluate(() => sessionStorage.length), 0);
    assert.equal(await page.isVisible("#recordCard"), false);
    await close();
  });
});

describe("the next unit's reminder on a phone", () => {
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
