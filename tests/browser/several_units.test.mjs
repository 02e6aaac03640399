// An installer setting up several units in one visit: each named, the home network typed once,
// and a record of what was done that can be copied for a job sheet.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  applyWifi, connectTo, messageOf, openPage, screenshot, seriousViolations, startAll, startFakeUnit,
} from "./harness.mjs";

const CLIPBOARD = { permissions: ["clipboard-read", "clipboard-write"] };
const SHOWN_TIME = /^\d{1,2}:\d\d( [AP]M)?$/;
const SHEET_TIME = /^\d{4}-\d\d-\d\d \d\d:\d\d$/;
const HEADER = ["Name", "ID", "Home network", "Outcome", "Time"];

let program, unit, second, browser, stopAll;

before(async () => {
  ({ program, unit, browser, stopAll } = await startAll());
  second = await startFakeUnit();
});

after(async () => {
  second?.stop();
  await stopAll?.();
});

const count = (calls, method) => calls.filter((c) => c.method === method).length;
const focusedId = (page) => page.evaluate(() => document.activeElement.id);
const frames = async (fake, method) =>
  (await fake.takeLog()).map((entry) => entry.body).filter((body) => body.includes(`"method":"${method}"`));

/** The record's rows as shown, each a list of cell texts. */
const recordRows = (page) => page.locator("#record tbody tr").evaluateAll((rows) =>
  rows.map((row) => [...row.cells].map((c) => c.innerText)));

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
    for (const row of rows) assert.match(row[4], SHOWN_TIME);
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
    assert.equal(lines[0].split("\t")[4], "Time");
    for (const line of lines.slice(1)) assert.match(line.split("\t")[4], SHEET_TIME);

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
    assert.deepEqual(alerts, ["The name is 66 bytes long; the ATS takes names of at most 64 bytes. Shorten the name."]);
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
