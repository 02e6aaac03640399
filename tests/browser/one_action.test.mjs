// One action at a time, focus that follows the flow, a set-up done from the keyboard alone, and
// outcomes that cannot be faked by a stale address or stretched by a unit that never answers.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { applyWifi, connectTo, messageOf, openPage, screenshot, startAll } from "./harness.mjs";

let program, unit, browser, stopAll;

before(async () => {
  ({ program, unit, browser, stopAll } = await startAll());
});

after(() => stopAll?.());

const count = (calls, method) => calls.filter((c) => c.method === method).length;
const focusedId = (page) => page.evaluate(() => document.activeElement.id);
const focusIn = (page, selector) => page.evaluate((s) => document.activeElement.closest(s) !== null, selector);

async function waitForFocus(page, predicate, arg) {
  await page.waitForFunction(predicate, arg, { timeout: 40000 });
}

describe("one action at a time", () => {
  test("two quick Enters in the address field send one GetDeviceInfo", async () => {
    await unit.configure({ delay_ms: 800 });
    const { page, calls, close } = await openPage(browser, program.url);
    await page.fill("#ip", unit.address);
    await page.focus("#ip");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.click("#detectBtn", { force: true }).catch(() => {});
    await page.waitForSelector("#wifiCard:not([hidden])");
    await page.waitForTimeout(1000);
    assert.equal(count(calls, "Shelly.GetDeviceInfo"), 1);
    assert.equal((await unit.takeLog()).length, 1, "one call reached the unit");
    assert.equal(await page.isVisible("#devErr"), false, "never the device and an error together");
    await close();
  });

  test("while the Wi-Fi change is applied, nothing else starts and step 2 stays shown", async () => {
    await unit.configure({ sta_ips: [null, null, "192.0.2.30"] });
    const { page, calls, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await page.fill("#staSsid", "Home");
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await page.waitForSelector("#applyBtn:disabled");
    for (const selector of ["#detectBtn", "#scanBtn", "#staSsid", "#staPass", ".toggle[data-for=staPass]"]) {
      assert.equal(await page.isDisabled(selector), true, selector);
    }
    await page.focus("#ip");
    await page.keyboard.press("Enter");
    await page.click("#scanBtn", { force: true }).catch(() => {});
    assert.equal(await page.isVisible("#wifiCard"), true);
    await page.waitForFunction(() => !document.getElementById("applyBtn").disabled, null, { timeout: 30000 });
    // The detection and the check of the unit's id right before the change; no second detection.
    assert.equal(count(calls, "Shelly.GetDeviceInfo"), 2);
    assert.equal(count(calls, "WiFi.Scan"), 0);
    assert.match((await messageOf(page, "#wifiLog")).at(0), /^Connected! .* with IP 192\.0\.2\.30\.$/);
    for (const selector of ["#detectBtn", "#scanBtn", "#staSsid", "#staPass"]) {
      assert.equal(await page.isEnabled(selector), true, selector);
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

describe("outcomes", () => {
  const HOME = "Home";
  const sequences = [
    { name: "an old network's address first, then the new one",
      statuses: [
        { sta_ip: "10.1.1.20", ssid: "OldNet", status: "got ip" },
        { sta_ip: "10.1.1.20", ssid: "OldNet", status: "got ip" },
        { sta_ip: null, ssid: null, status: "connecting" },
        { sta_ip: "192.0.2.60", ssid: HOME, status: "got ip" },
      ],
      address: "192.0.2.60", polls: 4 },
    { name: "an address while still connecting is not yet the new one",
      statuses: [{ sta_ip: "10.1.1.21", status: "connecting" }, { sta_ip: "192.0.2.61", status: "got ip" }],
      address: "192.0.2.61", polls: 2 },
    { name: "a unit that reports its address alone is believed",
      statuses: [{ sta_ip: "192.0.2.62" }],
      address: "192.0.2.62", polls: 1 },
  ];
  for (const c of sequences) {
    test(c.name, async () => {
      await unit.configure({ wifi_statuses: c.statuses });
      const { page, calls, close } = await openPage(browser, program.url);
      await connectTo(page, unit.address);
      await applyWifi(page, HOME, "secret-pass");
      assert.equal(count(calls, "WiFi.GetStatus"), c.polls);
      assert.equal((await messageOf(page, "#wifiLog"))[0],
        `Connected! Your ATS is now on your home Wi-Fi with IP ${c.address}.`);
      assert.equal(await page.locator("#wifiLog .open-note").innerText(),
        "This link works once this computer is back on your home network.");
      await close();
    });
  }

  test("an address that is no IP address is shown but not linked", async () => {
    await unit.configure({ wifi_statuses: [{ sta_ip: "evil.example@192.0.2.9", ssid: HOME, status: "got ip" }] });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await applyWifi(page, HOME, "secret-pass");
    assert.equal((await messageOf(page, "#wifiLog"))[0],
      "Connected! Your ATS is now on your home Wi-Fi with IP evil.example@192.0.2.9.");
    // Nor by the unit's name, which would lead wherever answers to it.
    assert.deepEqual(await page.locator("#wifiLog .open-unit a").evaluateAll((links) => links.map((a) => a.href)), []);
    assert.equal(await page.locator("#wifiLog .open-note").count(), 0);
    await close();
  });

  test("status polls that hang end the wait within about 30 s", async () => {
    await unit.configure({ hanging: ["WiFi.GetStatus"] });
    const { page, calls, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    const started = Date.now();
    await applyWifi(page, "Home", "secret-pass");
    const seconds = (Date.now() - started) / 1000;
    // 15 polls at the relay's 8 s each would take two minutes.
    assert.ok(seconds < 45, `took ${seconds} s`);
    assert.ok(count(calls, "WiFi.GetStatus") >= 3);
    const messages = await messageOf(page, "#wifiLog");
    assert.match(messages.at(-2), /^Could not confirm the connection within \d+ seconds\./);
    assert.match(messages.at(-1), /may have lost the ATS's own network/);
    await close();
  });
});

describe("look", () => {
  test("icons are drawn, not taken from fonts; the spinner takes the caption's colour", async () => {
    await unit.configure({ scan_results: [{ ssid: "HomeNet", auth: 3, rssi: -50 }], delay_ms: 1500 });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await page.click("#scanBtn");
    const [spinnerTop, captionColour] = await (await page.waitForFunction(() => {
      const spinner = document.querySelector("#scanBtn .spinner");
      return spinner && [getComputedStyle(spinner).borderTopColor, getComputedStyle(spinner.parentElement).color];
    })).jsonValue();
    assert.equal(spinnerTop, captionColour);
    await page.waitForSelector("#networks:not([hidden])");
    assert.equal(await page.locator(".icon:not(:has(svg)), .lock:not(:has(svg))").count(), 0);
    const text = await page.evaluate(() => document.body.innerText);
    assert.doesNotMatch(text, /[\u24D8\u2713\u26A0\u2717\u2582-\u2588]|\u{1F512}/u);
    const [heading, paragraph] = await page.evaluate(() =>
      [".help h2", ".help p"].map((s) => getComputedStyle(document.querySelector(s)).color));
    assert.equal(heading, paragraph, "the help heading is in the dim help colour");
    await close();
  });

  const motions = [
    { reducedMotion: "no-preference", scroll: "smooth", spinner: "spin" },
    { reducedMotion: "reduce", scroll: "auto", spinner: "pulse" },
  ];
  for (const m of motions) {
    test(`with ${m.reducedMotion} for motion: ${m.scroll} scrolling, spinner ${m.spinner}`, async () => {
      await unit.configure({ delay_ms: 1500 });
      const context = await browser.newContext({ reducedMotion: m.reducedMotion });
      const page = await context.newPage();
      await page.addInitScript(() => {
        const original = Element.prototype.scrollIntoView;
        Element.prototype.scrollIntoView = function (options) {
          window.scrolls = [...(window.scrolls || []), options && options.behavior];
          return original.call(this, options);
        };
      });
      await page.goto(program.url);
      await page.fill("#ip", unit.address);
      await page.click("#detectBtn");
      await page.waitForSelector("#wifiCard:not([hidden])");
      assert.deepEqual(await page.evaluate(() => window.scrolls), [m.scroll]);
      await page.click("#scanBtn");
      const animation = await (await page.waitForFunction(() => {
        const spinner = document.querySelector("#scanBtn .spinner");
        return spinner && getComputedStyle(spinner).animationName;
      })).jsonValue();
      assert.equal(animation, m.spinner);
      if (m.reducedMotion === "reduce") await screenshot(page, "reduced-motion-scanning.png");
      await context.close();
    });
  }
});
