// Where joining the home network stopped, told after the wait for the unit: from the furthest
// status it reported and whether its last scan heard the network, each with the one action that
// mends it, and the step kept in the record beside the unit's MAC address.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  answerQuestion, connectTo, filledText, HOME, HOME_PASS, messageOf, openPage, recordRows, screenshot,
  seriousViolations, startForFile, TEXTS,
} from "./harness.mjs";

const EN = TEXTS.en;
const shownText = (name, values = {}) => filledText("en", name, values);

const UNIT_ID = "torvik-ats-c3d4e5";
// The fake unit's MAC address as it reports it (02A1B2C3D4E5), as the page shows it.
const UNIT_MAC = "02:A1:B2:C3:D4:E5";
const network = (ssid, rssi) => ({ ssid, bssid: "02:00:5e:10:00:01", auth: 3, channel: 6, rssi });
const HEARD = [network(HOME, -58), network("Neighbour", -71)];
const NOT_HEARD = [network("Neighbour", -71)];
const status = (state) => ({ sta_ip: null, ssid: null, status: state, rssi: -60 });
// Three answers are enough to name the step: the wait then ends on its own limit.
const stuck = (state) => [status("disconnected"), status(state), status(state)];

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

/** Scans when the case has a scan, then sends the change, answering the page's question if it asks. */
async function sendAfterScan(page, scan) {
  if (scan) {
    await page.click("#scanBtn");
    await page.waitForSelector("#networks li, #scanNote:not(:empty)");
    await page.waitForFunction(() => !document.getElementById("scanBtn").disabled);
  }
  await page.fill("#staSsid", HOME);
  await page.fill("#staPass", HOME_PASS);
  await page.click("#applyBtn");
  if (scan && !scan.some((entry) => entry.ssid === HOME)) await answerQuestion(page, EN.sendAnywayButton);
  await page.waitForFunction(() => document.querySelector("#wifiLog .callout.warn, #wifiLog .callout.ok"));
  await page.waitForFunction(() => !document.getElementById("applyBtn").disabled, null, { timeout: 70000 });
}

/** Screenshots of the page as it is, in English and Finnish, at a phone's and a desktop's width. */
async function shots(page, state) {
  for (const code of ["en", "fi"]) {
    await page.selectOption("#language", code);
    for (const width of [320, 1280]) {
      await page.setViewportSize({ width, height: 900 });
      // The page's height at the new width is known only once it was laid out again.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      await screenshot(page, `step-${state}-${code}-${width}.png`);
    }
  }
  await page.selectOption("#language", "en");
  await page.setViewportSize({ width: 1280, height: 900 });
}

describe("where joining stopped", () => {
  const cases = [
    { name: "never found the network: not in the scan, disconnected throughout", state: "not-found",
      config: { scan_results: NOT_HEARD, wifi_statuses: [status("disconnected")] },
      line: shownText("joinNotFound", { ssid: HOME }), step: EN.stepNotFound, mend: true },
    { name: "found but refused: heard in the scan, disconnected throughout; the MAC for a router's list",
      state: "refused", config: { scan_results: HEARD, wifi_statuses: [status("disconnected")] },
      line: shownText("joinRefused", { ssid: HOME, mac: UNIT_MAC }), step: EN.stepRefused, mend: true },
    { name: "joined without an address: connected, never an address", state: "no-address",
      config: { wifi_statuses: stuck("connected") },
      line: shownText("joinNoAddress", { ssid: HOME }), step: EN.stepNoAddress, mend: false },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await unit.configure({ id: UNIT_ID, name: "Pump House", ...c.config });
      const { page, close } = await openPage(browser, program.url);
      await connectTo(page, unit.address);
      await sendAfterScan(page, c.config.scan_results);
      const messages = await messageOf(page, "#wifiLog");
      assert.match(messages.at(-2), /^Could not confirm the connection within \d+ seconds\./);
      assert.equal(messages.at(-1), c.line);
      // Sending again is the bright action only where it can mend the step.
      assert.equal(await page.locator("#applyBtn.quiet").count(), c.mend ? 0 : 1);
      assert.deepEqual(await recordRows(page, 6),
        [["Pump House", UNIT_ID, HOME, EN.recordNotConfirmed, c.step, UNIT_MAC]]);
      assert.deepEqual(await seriousViolations(page), []);
      await shots(page, c.state);
      await close();
    });
  }

  test("a home address in the unit's own range: the computer cannot tell the two networks apart", async () => {
    const address = "192.168.33.57";
    await unit.configure({ id: UNIT_ID, name: "Pump House", wifi_statuses: [{ sta_ip: address, ssid: HOME, status: "got ip" }] });
    const { page, close } = await openPage(browser, program.url);
    // Nothing is ever sent to that range from here: the page is told this computer has no
    // network, so it never asks there whether the unit answers at home.
    await page.route("**/api/network", (route) => route.fulfill({ json: { addresses: [] } }));
    await connectTo(page, unit.address);
    await sendAfterScan(page, null);
    const messages = await messageOf(page, "#wifiLog");
    assert.equal(messages[0], `Connected! Your ATS is now on your home Wi-Fi with IP ${address}.`);
    assert.equal(messages[1], shownText("homeInUnitRange", { ip: address, range: "192.168.33.0/24" }));
    assert.equal(await page.locator("#wifiLog .callout").nth(1).getAttribute("class"), "callout warn");
    assert.deepEqual(await recordRows(page, 6), [["Pump House", UNIT_ID, HOME, address, EN.stepOwnRange, UNIT_MAC]]);
    assert.deepEqual(await seriousViolations(page), []);
    await shots(page, "own-range");
    await close();
  });
});

describe("the record's step and MAC address", () => {
  test("a unit that joined, beside a row kept in the tab from before them: a dash there, on the page and the sheet", async () => {
    await unit.configure({ id: UNIT_ID, name: "Pump House", wifi_statuses: [{ sta_ip: "192.0.2.77", ssid: HOME, status: "got ip" }] });
    const { page, close } = await openPage(browser, program.url, undefined, { permissions: ["clipboard-read", "clipboard-write"] });
    const older = { id: "torvik-ats-b2c3d4", name: "Barn", ssid: HOME, address: "192.0.2.70", time: Date.now(), copied: true };
    await page.evaluate((row) => sessionStorage.setItem("torvik-ats-setup", JSON.stringify({ record: [row], pending: null })), older);
    await page.reload();
    await connectTo(page, unit.address);
    await sendAfterScan(page, null);
    assert.deepEqual(await recordRows(page, 6), [
      ["Barn", "torvik-ats-b2c3d4", HOME, "192.0.2.70", "\u2014", "\u2014"],
      ["Pump House", UNIT_ID, HOME, "192.0.2.77", EN.stepJoined, UNIT_MAC],
    ]);
    const headers = await page.locator("#record thead th").allTextContents();
    assert.deepEqual(headers, [EN.recordName, EN.recordId, EN.recordNetwork, EN.recordOutcome, EN.recordStep, EN.recordMac,
      EN.recordTime]);
    await page.click("#copyBtn");
    await page.waitForFunction(() => document.getElementById("copyNote").textContent !== "");
    const sheet = (await page.evaluate(() => navigator.clipboard.readText())).split("\n");
    assert.equal(sheet[0], [EN.recordName, EN.recordId, EN.recordNetwork, EN.recordOutcome, EN.recordStep, EN.recordMac,
      EN.recordTime].join("\t"));
    assert.match(sheet[1], /^Barn\ttorvik-ats-b2c3d4\tHomeNet\t192\.0\.2\.70\t\u2014\t\u2014\t\d{4}-\d\d-\d\d \d\d:\d\d$/);
    assert.match(sheet[2], /^Pump House\ttorvik-ats-c3d4e5\tHomeNet\t192\.0\.2\.77\tJoined\t02:A1:B2:C3:D4:E5\t/);
    await page.click("#anotherBtn");
    assert.deepEqual(await seriousViolations(page), []);
    await shots(page, "record");
    await close();
  });
});
