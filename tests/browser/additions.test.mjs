// What the page adds to the basic wizard to head off failed set-ups: the network list, password
// toggles, the early password check, entry checks and clearer outcomes.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  applyWifi, connectTo, messageOf, openPage, screenshot, seriousViolations,
  startAll,
} from "./harness.mjs";

const PASSWORD = "label-pass";
const SCAN = [
  { ssid: "HomeNet", bssid: "aa:bb:cc:00:00:01", auth: 3, channel: 6, rssi: -70 },
  { ssid: "HomeNet", bssid: "aa:bb:cc:00:00:02", auth: 3, channel: 1, rssi: -50 },
  { ssid: null, bssid: "aa:bb:cc:00:00:03", auth: 3, channel: 11, rssi: -40 },
  { ssid: "Cafe <Free>", bssid: "aa:bb:cc:00:00:04", auth: 0, channel: 3, rssi: -80 },
  { ssid: "Neighbour", bssid: "aa:bb:cc:00:00:05", auth: 4, channel: 9, rssi: -60 },
];

let program, unit, browser, stopAll;

before(async () => {
  ({ program, unit, browser, stopAll } = await startAll());
});

after(() => stopAll?.());

const methods = (calls) => calls.map((c) => c.method);
const connect = (page, password = "") => connectTo(page, unit.address, password);

describe("network list", () => {
  test("scans only when asked and offers each network once, strongest first", async () => {
    await unit.configure({ scan_results: SCAN, delay_ms: 400 });
    const opened = await openPage(browser, program.url);
    const { page, calls } = opened;
    await connect(page);
    await page.waitForTimeout(300);
    assert.deepEqual(methods(calls), ["Shelly.GetDeviceInfo"]);

    await page.click("#scanBtn");
    assert.equal(await page.locator("#scanBtn .spinner").count(), 1);
    await page.waitForSelector("#networks:not([hidden])");
    assert.equal(await page.locator("#scanBtn .spinner").count(), 0);
    assert.deepEqual(await page.locator("#networks button").evaluateAll((b) => b.map((n) => n.getAttribute("aria-label"))), [
      "HomeNet, signal 4 of 4, secured",
      "Neighbour, signal 3 of 4, secured",
      "Cafe <Free>, signal 1 of 4, open",
    ]);
    assert.equal(await page.locator("#networks .lock").count(), 2);
    assert.equal(await page.isVisible("#scanNote"), false);

    await screenshot(page, "step2-network-list.png");
    assert.deepEqual(await seriousViolations(page), []);

    await page.locator("#networks button").nth(1).click();
    assert.equal(await page.inputValue("#staSsid"), "Neighbour");
    assert.equal(await page.isVisible("#networks"), false);
    await page.fill("#staSsid", "A hidden network"); // any name can still be typed
    assert.equal(await page.inputValue("#staSsid"), "A hidden network");
    await opened.close();
  });

  test("a failed scan leaves a quiet note and may be tried again", async () => {
    await unit.configure({ unsupported: ["WiFi.Scan"] });
    const { page, close } = await openPage(browser, program.url);
    await connect(page);
    await page.click("#scanBtn");
    await page.waitForFunction(() => !document.getElementById("scanBtn").disabled);
    assert.equal(await page.locator("#scanNote").innerText(), "Could not scan; type the network name.");
    assert.equal(await page.isVisible("#networks"), false);
    assert.equal(await page.isEnabled("#scanBtn"), true);

    await unit.configure({ scan_results: SCAN });
    await page.click("#scanBtn");
    await page.waitForSelector("#networks:not([hidden])");
    assert.equal(await page.isVisible("#scanNote"), false);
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

describe("device password checked in step 1", () => {
  const cases = [
    { name: "a wrong password", config: { password: PASSWORD, open_device_info: true }, password: "wrong",
      calls: ["Shelly.GetDeviceInfo", "WiFi.GetConfig"], step2: false,
      error: /^The ATS at 127\.0\.0\.1:\d+ answered, but the device password is not correct\. Enter the device password from the unit label\.$/ },
    { name: "no password for a protected unit", config: { password: PASSWORD, open_device_info: true }, password: "",
      calls: ["Shelly.GetDeviceInfo"], step2: false,
      error: /^This ATS is protected by a password\. Enter the device password from the unit label\.$/ },
    { name: "a unit that refuses even its device information without the password", config: { password: PASSWORD },
      password: "", calls: ["Shelly.GetDeviceInfo"], step2: false, error: /^This ATS is protected by a password\./ },
    { name: "a refused password answered with a JSON body",
      config: { answers: { "WiFi.GetConfig": { status: 401, body: '{"code":401,"message":"Unauthorized"}' } }, name: "Hall",
        password: PASSWORD, open_device_info: true },
      password: PASSWORD, calls: ["Shelly.GetDeviceInfo", "WiFi.GetConfig"], step2: false,
      error: /answered, but the device password is not correct\./ },
    { name: "the right password", config: { password: PASSWORD, open_device_info: true }, password: PASSWORD,
      calls: ["Shelly.GetDeviceInfo", "WiFi.GetConfig"], step2: true },
    { name: "an unprotected unit", config: {}, password: "",
      calls: ["Shelly.GetDeviceInfo"], step2: true },
    { name: "a unit without WiFi.GetConfig", config: { password: PASSWORD, open_device_info: true, unsupported: ["WiFi.GetConfig"] },
      password: PASSWORD, calls: ["Shelly.GetDeviceInfo", "WiFi.GetConfig"], step2: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await unit.configure(c.config);
      const { page, calls, close } = await openPage(browser, program.url);
      await connect(page, c.password);
      assert.deepEqual(methods(calls), c.calls);
      assert.equal(await page.isVisible("#wifiCard"), c.step2);
      assert.equal(await page.isVisible("#devErr"), !c.step2);
      if (!c.step2) {
        assert.match((await messageOf(page, "#devErr"))[0], c.error);
        assert.equal(await page.evaluate(() => document.activeElement.closest("#devErr") !== null), true,
          "focus on the error");
      }
      await close();
    });
  }
});

describe("entries checked before sending", () => {
  test("a network name over 32 bytes is refused; unusual passwords are confirmed", async () => {
    await unit.configure({ sta_ips: ["192.0.2.9"] });
    const opened = await openPage(browser, program.url);
    const { page, calls, alerts, confirms } = opened;
    await connect(page);
    const setConfigs = () => calls.filter((c) => c.method === "WiFi.SetConfig").length;

    await page.fill("#staSsid", "\u00fc".repeat(17)); // 17 characters, 34 bytes
    await page.click("#applyBtn");
    assert.deepEqual(alerts, ["The network name is longer than 32 bytes, so no Wi-Fi network can have it. Check the name."]);
    assert.equal(setConfigs(), 0);

    opened.confirmAnswer = false;
    await applyWifi(page, "\u00fc".repeat(16), "short");
    assert.deepEqual(confirms, ["The Wi-Fi password has only 5 characters; Wi-Fi passwords have at least 8. Send it anyway?"]);
    assert.equal(setConfigs(), 0);
    assert.equal(await page.isVisible("#wifiLog"), false);

    await applyWifi(page, "Home", "x".repeat(70));
    assert.match(confirms[1], /^The Wi-Fi password has 70 characters; Wi-Fi passwords have at most 63 \(or exactly 64 hexadecimal digits\)\. Send it anyway\?$/);
    assert.equal(setConfigs(), 0);

    opened.confirmAnswer = true;
    await applyWifi(page, "Home", "short");
    assert.equal(setConfigs(), 1);
    await applyWifi(page, "Home", "0123456789abcdef".repeat(4));
    await applyWifi(page, "Home", "");
    assert.equal(confirms.length, 3);
    assert.equal(setConfigs(), 3);
    await opened.close();
  });
});

describe("clearer outcomes", () => {
  test("after a success, a link opens the unit at its new address in a new tab", async () => {
    await unit.configure({ sta_ips: ["192.0.2.44"] });
    const { page, close } = await openPage(browser, program.url);
    await connect(page);
    await applyWifi(page, "Home", "secret-pass");
    const link = page.locator("#wifiLog .open-unit a");
    assert.equal(await link.innerText(), "Open the unit at http://192.0.2.44");
    assert.equal(await link.getAttribute("href"), "http://192.0.2.44");
    assert.equal(await link.getAttribute("target"), "_blank");
    assert.equal(await link.getAttribute("rel"), "noopener noreferrer");
    await close();
  });

  const unconfirmed = [
    { name: "most polls failed: the computer may have lost the unit's network", config: { failing: ["WiFi.GetStatus"] },
      advice: /may have lost the ATS's own network .* Check your router or the portal/ },
    { name: "the unit kept connecting: check the entries, 2.4 GHz only", config: { sta_ips: ["0.0.0.0"] },
      advice: /Check the network name and password; the ATS works with 2\.4 GHz Wi-Fi networks only\./ },
  ];
  for (const c of unconfirmed) {
    test(c.name, async () => {
      await unit.configure(c.config);
      const { page, close } = await openPage(browser, program.url);
      await connect(page);
      await applyWifi(page, "Home", "secret-pass");
      const messages = await messageOf(page, "#wifiLog");
      assert.match(messages.at(-2), /^Could not confirm the connection within \d+ seconds\./);
      assert.match(messages.at(-1), c.advice);
      assert.equal(await page.locator("#wifiLog .callout.info").last().isVisible(), true);
      await close();
    });
  }
});
