// The network list: a scan only when asked, each network once and strongest first, and a note
// that says what a scan found when it lists nothing.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { connectTo, here, openPage, screenshot, seriousViolations, startForFile, waitEnabled } from "./harness.mjs";
import { layoutProblems } from "./layout.mjs";

const textsOf = (code) => JSON.parse(readFileSync(new URL(`../../cmd/installer/page/texts/${code}.json`, import.meta.url)));

const SCAN = [
  { ssid: "HomeNet", bssid: "aa:bb:cc:00:00:01", auth: 3, channel: 6, rssi: -70 },
  { ssid: "HomeNet", bssid: "aa:bb:cc:00:00:02", auth: 3, channel: 1, rssi: -50 },
  { ssid: null, bssid: "aa:bb:cc:00:00:03", auth: 3, channel: 11, rssi: -40 },
  { ssid: "Cafe <Free>", bssid: "aa:bb:cc:00:00:04", auth: 0, channel: 3, rssi: -80 },
  { ssid: "Neighbour", bssid: "aa:bb:cc:00:00:05", auth: 4, channel: 9, rssi: -60 },
];
const TWO_NETWORKS = [{ ssid: "HomeNet", auth: 3, rssi: -50 }, { ssid: "Other", auth: 3, rssi: -70 }];

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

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
      "Cafe <Free> Open, signal 1 of 4, open",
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

describe("what a scan found", () => {
  test("only hidden networks, none at all, or no scan: each said as it is", async () => {
    const cases = [
      { config: { scan_results: [{ ssid: "", auth: 3, rssi: -40 }, { ssid: null, auth: 0, rssi: -60 }] },
        note: "Only hidden networks were found; type the network name." },
      { config: { scan_results: [] }, note: "No Wi-Fi networks were found; type the network name." },
      { config: { unsupported: ["WiFi.Scan"] }, note: "Could not scan; type the network name." },
      { config: { scan_results: [{ ssid: "", auth: 3, rssi: -40 }, ...TWO_NETWORKS] }, note: "", listed: 2 },
    ];
    await unit.configure({});
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    for (const c of cases) {
      await unit.configure(c.config);
      await page.click("#scanBtn");
      await waitEnabled(page, "scanBtn");
      const what = JSON.stringify(c.config);
      assert.equal(await page.locator("#scanNote").innerText(), c.note, what);
      assert.equal(await page.locator("#networks button:visible").count(), c.listed ?? 0, what);
      assert.equal(await here(page), c.listed ? "button" : "scanBtn", what);
      if (c.listed) await page.keyboard.press("Escape");
    }
    await close();
  });
});

describe("what each network is", () => {
  const MARKED = [
    { ssid: "HomeNet", auth: 3, rssi: -50 },
    { ssid: "Office", auth: 5, rssi: -55 },
    { ssid: "Cafe", auth: 0, rssi: -60 },
    { ssid: "OldRouter", auth: 1, rssi: -62 },
    { ssid: "Garden", auth: 3, rssi: -86 },
    { ssid: "Far Cafe", auth: 0, rssi: -88 },
  ];
  // Each network: what a screen reader hears, and the words shown beside its name.
  const expected = (x) => [
    ["HomeNet, signal 4 of 4, secured", []],
    [`Office ${x.markUnsupported}, signal 4 of 4, secured`, [x.markUnsupported]],
    [`Cafe ${x.markOpen}, signal 3 of 4, open`, [x.markOpen]],
    [`OldRouter ${x.markWep}, signal 3 of 4, secured`, [x.markWep]],
    [`Garden ${x.markWeak}, signal 1 of 4, secured`, [x.markWeak]],
    [`Far Cafe ${x.markOpen} ${x.markWeak}, signal 1 of 4, open`, [x.markOpen, x.markWeak]],
  ];
  const shownList = (page) => page.locator("#networks button").evaluateAll((buttons) => buttons.map((b) =>
    [b.getAttribute("aria-label"), [...b.querySelectorAll(".mark")].map((m) => m.textContent)]));

  test("not supported, old WEP, open and weak here, in words and for screen readers", async () => {
    await unit.configure({ scan_results: MARKED });
    const { page, close } = await openPage(browser, program.url, { width: 320, height: 800 });
    await connect(page);
    await page.click("#scanBtn");
    await page.waitForSelector("#networks:not([hidden])");
    const en = textsOf("en");
    assert.deepEqual(await shownList(page), expected(en));
    await screenshot(page, "scan-marks-en-320.png");
    assert.deepEqual(await seriousViolations(page), []);
    const fi = textsOf("fi");
    await page.selectOption("#language", "fi");
    const finnish = (await shownList(page)).map(([, marks]) => marks);
    assert.deepEqual(finnish, expected(fi).map(([, marks]) => marks));
    await screenshot(page, "scan-marks-fi-320.png");
    // On a phone, in every language: the marks and the open network's field fit.
    const problems = [];
    for (const code of ["da", "de", "en", "es", "fi", "fr", "it", "nb", "nl", "pl", "pt", "sv"]) {
      await page.selectOption("#language", code);
      problems.push(...(await layoutProblems(page)).map((problem) => `${code}, list: ${problem}`));
    }
    await page.getByRole("button", { name: /^Far Cafe / }).click();
    for (const code of ["da", "de", "en", "es", "fi", "fr", "it", "nb", "nl", "pl", "pt", "sv"]) {
      await page.selectOption("#language", code);
      problems.push(...(await layoutProblems(page)).map((problem) => `${code}, open network: ${problem}`));
    }
    assert.deepEqual(problems, []);
    await close();
  });

  test("an open network: the password field says that none is needed", async () => {
    await unit.configure({ scan_results: MARKED });
    const { page, close } = await openPage(browser, program.url);
    await connect(page);
    const en = textsOf("en");
    assert.equal(await page.getAttribute("#staPass", "placeholder"), en.staPassPlaceholder);
    await page.click("#scanBtn");
    await page.waitForSelector("#networks:not([hidden])");
    await page.getByRole("button", { name: "Cafe Open, signal 3 of 4, open" }).click();
    assert.equal(await page.getAttribute("#staPass", "placeholder"), en.staPassNotNeeded);
    const note = "Cafe is an open network: no password is needed.";
    assert.equal(await page.locator("#passNote").innerText(), note);
    // Heard with the field.
    const described = await page.evaluate(() => document.getElementById("staPass").getAttribute("aria-describedby"));
    assert.equal(await page.locator(`#${described}`).innerText(), note);
    await screenshot(page, "scan-open-network-en-1280.png");
    await page.fill("#staSsid", "HomeNet");
    assert.equal(await page.getAttribute("#staPass", "placeholder"), en.staPassPlaceholder);
    assert.equal(await page.isVisible("#passNote"), false);
    await page.fill("#staSsid", "Cafe");
    await page.selectOption("#language", "fi");
    assert.equal(await page.getAttribute("#staPass", "placeholder"), textsOf("fi").staPassNotNeeded);
    assert.equal(await page.locator("#passNote").innerText(), textsOf("fi").openNetworkNote.replace("{ssid}", "Cafe"));
    await close();
  });
});
