// Home networks that often trouble a unit, told before the change is sent: a name sent by several
// access points (a note), WPA3, mixed WPA2/WPA3 and security the page does not know (marked in the
// list and asked about), this computer on the unit's own range elsewhere (asked about), and the
// unit's MAC address among its details.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import {
  connectTo, filledText, openPage, pageQuestion, SCREENSHOT_DIR, screenshot, seriousViolations, startForFile, TEXTS,
} from "./harness.mjs";
import { layoutProblems } from "./layout.mjs";

const EN = TEXTS.en;

const NEW_ADDRESS = "192.0.2.60";
const SCAN = [
  // One name from three access points, one of them listed twice.
  { ssid: "MeshHome", bssid: "02:00:5e:10:00:01", auth: 3, channel: 1, rssi: -52 },
  { ssid: "MeshHome", bssid: "02:00:5e:10:00:02", auth: 3, channel: 6, rssi: -64 },
  { ssid: "MeshHome", bssid: "02:00:5e:10:00:03", auth: 3, channel: 11, rssi: -77 },
  { ssid: "MeshHome", bssid: "02:00:5e:10:00:03", auth: 3, channel: 11, rssi: -78 },
  { ssid: "HomeNet", bssid: "02:00:5e:10:00:04", auth: 3, channel: 6, rssi: -50 },
  { ssid: "Loft", bssid: "02:00:5e:10:00:05", auth: 6, channel: 3, rssi: -58 },
  { ssid: "Porch", bssid: "02:00:5e:10:00:06", auth: 7, channel: 9, rssi: -60 },
  { ssid: "Annex", bssid: "02:00:5e:10:00:07", auth: 9, channel: 4, rssi: -62 },
  { ssid: "Cellar", bssid: "02:00:5e:10:00:08", channel: 4, rssi: -66 },
  { ssid: null, bssid: "02:00:5e:10:00:09", auth: 3, channel: 2, rssi: -40 },
];
const LANGUAGES = Object.keys(TEXTS).sort();
const OWN_RANGE_ELSEWHERE = [
  { address: "127.0.0.1", prefix: 8, interface: "lo" },
  { address: "192.168.33.50", prefix: 24, interface: "eth0" },
];

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

const question = (page) => page.getByRole("alertdialog");

/** The Wi-Fi names that reached the unit since the last look. */
async function sentNames() {
  return (await unit.takeLog()).map((entry) => JSON.parse(entry.body))
    .filter((frame) => frame.method === "WiFi.SetConfig").map((frame) => frame.params.config.sta.ssid);
}

/**
 * A page at step 2 after a scan. `addresses`, when given, is what the program says of this
 * computer's addresses: loopback cannot be made to hold the unit's range.
 */
async function stepTwo({ viewport, locale = "en-US", addresses } = {}) {
  await unit.configure({ scan_results: SCAN, sta_ips: [NEW_ADDRESS] });
  const opened = await openPage(browser, "about:blank", viewport, { locale });
  if (addresses) {
    await opened.page.route("**/api/network", (route) => route.fulfill({
      status: 200, contentType: "application/json", body: JSON.stringify({ addresses }),
    }));
  }
  await opened.page.goto(program.url);
  await connectTo(opened.page, unit.address);
  await opened.page.click("#scanBtn");
  await opened.page.waitForSelector("#networks:not([hidden])");
  await unit.takeLog();
  return opened;
}

async function apply(page, ssid, pass = "secret-pass") {
  await page.fill("#staSsid", ssid);
  await page.fill("#staPass", pass);
  await page.click("#applyBtn");
}

/** Waits until the Wi-Fi change was tried and ended. */
const applied = (page) => page.waitForFunction(() => !document.getElementById("applyBtn").disabled &&
  document.querySelector("#wifiLog [tabindex='-1']") !== null, null, { timeout: 40000 });

/** Takes the open question's choice by its label, or presses Escape, and waits until it is gone. */
async function answer(page, label) {
  const asked = await question(page).elementHandle();
  if (label === "Escape") await page.keyboard.press("Escape");
  else await question(page).getByRole("button", { name: label, exact: true }).click();
  await page.waitForFunction((node) => !node.isConnected, asked);
}

/** Each listed network: what a screen reader hears, the words beside its name, and whether it shows a lock. */
const shownList = (page) => page.locator("#networks button").evaluateAll((buttons) => buttons.map((b) =>
  [b.getAttribute("aria-label"), [...b.querySelectorAll(".mark")].map((m) => m.textContent), b.querySelector(".lock") !== null]));

describe("a network's security, in the list", () => {
  test("WPA3, WPA2/WPA3 and unknown security are named beside the network, seen and heard; unknown shows no lock", async () => {
    const { page, close } = await stepTwo();
    assert.deepEqual(await shownList(page), [
      ["HomeNet, signal 4 of 4, secured", [], true],
      ["MeshHome, signal 4 of 4, secured", [], true],
      [`Loft ${EN.markWpa3}, signal 3 of 4, secured`, [EN.markWpa3], true],
      [`Porch ${EN.markMixed}, signal 3 of 4, secured`, [EN.markMixed], true],
      [filledText("en", "networkUnknown", { ssid: `Annex ${EN.markUnknown}`, level: 3 }), [EN.markUnknown], false],
      [filledText("en", "networkUnknown", { ssid: `Cellar ${EN.markUnknown}`, level: 3 }), [EN.markUnknown], false],
    ]);
    assert.doesNotMatch(filledText("en", "networkUnknown", { ssid: "Annex", level: 3 }), /secured/);
    assert.deepEqual(await seriousViolations(page), []);
    await close();
  });
});

describe("one name, several access points", () => {
  test("a note beside the name and with the progress, never a question; the change is sent", async () => {
    const { page, close } = await stepTwo();
    const note = filledText("en", "severalAccessPoints", { ssid: "MeshHome" });
    await page.getByRole("button", { name: "MeshHome, signal 4 of 4, secured" }).click();
    assert.equal(await page.locator("#apNote").innerText(), note);
    // Heard with the name's field.
    const described = await page.getAttribute("#staSsid", "aria-describedby");
    assert.ok(described.split(" ").includes("apNote"), described);
    // A name of one access point has no note.
    await page.fill("#staSsid", "HomeNet");
    assert.equal(await page.isVisible("#apNote"), false);
    await page.fill("#staSsid", "MeshHome");
    assert.equal(await page.locator("#apNote").innerText(), note);
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await applied(page);
    assert.equal(await question(page).count(), 0);
    assert.deepEqual(await sentNames(), ["MeshHome"]);
    const messages = await page.locator("#wifiLog .callout > span:last-child").allInnerTexts();
    assert.equal(messages[0], note);
    assert.match(messages.join("\n"), /Connected! .* with IP 192\.0\.2\.60\./);
    await close();
  });
});

describe("security that often keeps a unit out, asked about before sending", () => {
  const cases = [
    { ssid: "Loft", kind: "wpa3" },
    { ssid: "Porch", kind: "mixed" },
    { ssid: "Annex", kind: "unknownSecurity" },
    { ssid: "Cellar", kind: "unknownSecurity" },
  ];
  for (const c of cases) {
    test(`${c.ssid} (${c.kind}): back sends nothing, Escape neither, send anyway sends`, async () => {
      const { page, confirms, close } = await stepTwo();
      const asked = { title: EN[`${c.kind}Title`], text: filledText("en", `${c.kind}Text`, { ssid: c.ssid }),
        buttons: [EN.sendAnywayButton, EN.backButton], focused: EN.backButton };
      await apply(page, c.ssid);
      assert.deepEqual(await pageQuestion(page), asked);
      await answer(page, EN.backButton);
      await apply(page, c.ssid);
      assert.deepEqual(await pageQuestion(page), asked);
      await answer(page, "Escape");
      await page.waitForTimeout(300);
      assert.deepEqual(await sentNames(), []);
      assert.equal(await page.isVisible("#wifiLog"), false);
      await apply(page, c.ssid);
      await pageQuestion(page);
      await answer(page, EN.sendAnywayButton);
      await applied(page);
      assert.deepEqual(await sentNames(), [c.ssid]);
      assert.deepEqual(confirms, []);
      await close();
    });
  }
});

describe("this computer on the unit's own range elsewhere", () => {
  const values = { address: "192.168.33.50", interface: "eth0", range: "192.168.33.0/24" };

  test("asked before sending: what goes wrong and what to do; back sends nothing, send anyway sends", async () => {
    const { page, close } = await stepTwo({ addresses: OWN_RANGE_ELSEWHERE });
    const asked = { title: EN.ownRangeTitle, text: filledText("en", "ownRangeText", values),
      buttons: [EN.sendAnywayButton, EN.backButton], focused: EN.backButton };
    await apply(page, "HomeNet");
    assert.deepEqual(await pageQuestion(page), asked);
    assert.match(asked.text, /192\.168\.1\./);
    assert.deepEqual(await seriousViolations(page), []);
    await answer(page, EN.backButton);
    await page.waitForTimeout(300);
    assert.deepEqual(await sentNames(), []);
    await apply(page, "HomeNet");
    await pageQuestion(page);
    await answer(page, EN.sendAnywayButton);
    await applied(page);
    assert.deepEqual(await sentNames(), ["HomeNet"]);
    await close();
  });

  test("not asked when the range is only on the unit's own connection, nor when the program cannot say", async () => {
    for (const addresses of [
      [{ address: "127.0.0.1", prefix: 8, interface: "lo" }, { address: "198.51.100.20", prefix: 24, interface: "eth0" }],
      [],
    ]) {
      const { page, close } = await stepTwo({ addresses });
      await apply(page, "HomeNet");
      await applied(page);
      assert.equal(await question(page).count(), 0, JSON.stringify(addresses));
      assert.deepEqual(await sentNames(), ["HomeNet"]);
      await close();
    }
  });
});

describe("the unit's MAC address among its details", () => {
  /** Connects with the unit's device information answered with `mac` in place of its own (none when undefined). */
  async function detailsWith(mac) {
    const { page, close } = await openPage(browser, "about:blank");
    await page.route("**/api/rpc", async (route) => {
      if (JSON.parse(route.request().postData()).method !== "Shelly.GetDeviceInfo") return route.fallback();
      const response = await route.fetch();
      const body = await response.json();
      const info = body.result ?? body;
      if (mac === undefined) delete info.mac;
      else info.mac = mac;
      return route.fulfill({ response, body: JSON.stringify(body) });
    });
    await page.goto(program.url);
    await connectTo(page, unit.address);
    const details = await page.locator("#devOk .device > div").evaluateAll((lines) => lines.map((line) =>
      [line.querySelector(".ds-label").textContent, line.querySelector(".ds-value").textContent]));
    await close();
    return details;
  }

  test("shown with colons, in capitals, after the id: as the unit gives it", async () => {
    await unit.configure({ name: "Boiler room" });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    const details = await page.locator("#devOk .device > div").evaluateAll((lines) => lines.map((line) =>
      [line.querySelector(".ds-label").textContent, line.querySelector(".ds-value").textContent]));
    assert.deepEqual(details, [[EN.deviceName, "Boiler room"], [EN.deviceId, "torvik-ats-a1b2c3"],
      [EN.deviceMac, "02:A1:B2:C3:D4:E5"], [EN.deviceStatus, EN.deviceConnected]]);
    assert.deepEqual(await seriousViolations(page), []);
    await close();
  });

  const cases = [
    { name: "in small letters", mac: "02a1b2c3d4f6", shown: "02:A1:B2:C3:D4:F6" },
    { name: "none", mac: undefined, shown: null },
    { name: "null", mac: null, shown: null },
    { name: "too short", mac: "02A1B2C3D4", shown: null },
    { name: "not hex", mac: "02A1B2C3D4ZZ", shown: null },
  ];
  for (const c of cases) {
    test(`a MAC address ${c.name}: ${c.shown ?? "no line"}`, async () => {
      await unit.configure({});
      const details = await detailsWith(c.mac);
      const labels = details.map(([label]) => label);
      const line = details.find(([label]) => label === EN.deviceMac);
      assert.deepEqual(line?.[1] ?? null, c.shown);
      if (line) assert.equal(labels.indexOf(EN.deviceMac), labels.indexOf(EN.deviceId) + 1);
      assert.deepEqual(labels.filter((label) => label !== EN.deviceMac), [EN.deviceName, EN.deviceId, EN.deviceStatus]);
    });
  }
});

describe("in every language and on a phone", () => {
  test("the marks, the note and the questions: the texts of the table, nothing cut off at 320 px", async () => {
    const { page, close } = await stepTwo({ viewport: { width: 320, height: 640 }, addresses: OWN_RANGE_ELSEWHERE });
    const problems = [];
    for (const code of LANGUAGES) {
      await page.selectOption("#language", code);
      await page.click("#scanBtn");
      await page.waitForSelector("#networks:not([hidden])");
      const marks = (await shownList(page)).flatMap(([, shown]) => shown);
      const x = TEXTS[code];
      assert.deepEqual(marks, [x.markWpa3, x.markMixed, x.markUnknown, x.markUnknown], code);
      problems.push(...(await layoutProblems(page)).map((problem) => `${code}, list: ${problem}`));
      await page.locator("#networks button").nth(1).click();
      assert.equal(await page.locator("#apNote").innerText(), filledText(code, "severalAccessPoints", { ssid: "MeshHome" }), code);
      problems.push(...(await layoutProblems(page)).map((problem) => `${code}, note: ${problem}`));
      for (const [ssid, kind] of [["Loft", "wpa3"], ["Porch", "mixed"], ["Annex", "unknownSecurity"]]) {
        await apply(page, ssid);
        const asked = await pageQuestion(page);
        assert.equal(asked.title, x[`${kind}Title`], `${code} ${kind}`);
        assert.equal(asked.text, filledText(code, `${kind}Text`, { ssid }), `${code} ${kind}`);
        problems.push(...(await dialogProblems(page)).map((problem) => `${code}, ${kind}: ${problem}`));
        await answer(page, "Escape");
      }
      await apply(page, "HomeNet");
      const asked = await pageQuestion(page);
      assert.equal(asked.text, filledText(code, "ownRangeText", { address: "192.168.33.50", interface: "eth0", range: "192.168.33.0/24" }));
      problems.push(...(await dialogProblems(page)).map((problem) => `${code}, own range: ${problem}`));
      await answer(page, "Escape");
    }
    assert.deepEqual(problems, []);
    await close();
  });

  test("screenshots at 320 and 1280 px in English and Finnish", async () => {
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    for (const [width, height] of [[320, 640], [1280, 900]]) {
      for (const locale of ["en-US", "fi-FI"]) {
        const { page, close } = await stepTwo({ viewport: { width, height }, locale, addresses: OWN_RANGE_ELSEWHERE });
        const name = (what) => `trouble-${what}-${locale.slice(0, 2)}-${width}.png`;
        await page.locator("#wifiCard").screenshot({ path: path.join(SCREENSHOT_DIR, name("network-list")) });
        await page.locator("#networks button").nth(1).click();
        await page.locator("#wifiCard").screenshot({ path: path.join(SCREENSHOT_DIR, name("several-access-points")) });
        for (const [ssid, what] of [["Loft", "wpa3-question"], ["Annex", "unknown-question"], ["HomeNet", "own-range-question"]]) {
          await apply(page, ssid);
          await pageQuestion(page);
          await screenshot(page, name(what), { fullPage: false });
          await answer(page, "Escape");
        }
        await page.locator("#devOk").scrollIntoViewIfNeeded();
        await page.locator("section.card").first().screenshot({ path: path.join(SCREENSHOT_DIR, name("unit-details")) });
        await close();
      }
    }
  });
});

/** What is cut off or outside the window in the open question. */
async function dialogProblems(page) {
  return [...await layoutProblems(page), ...await page.evaluate(() => {
    const box = document.querySelector("dialog").getBoundingClientRect();
    const faults = [];
    if (box.left < 0 || box.right > innerWidth) faults.push(`the question spans ${box.left}..${box.right}`);
    for (const node of document.querySelectorAll("dialog h2, dialog p, dialog button")) {
      if (node.scrollWidth > node.clientWidth + 1) faults.push(`${node.tagName} "${node.textContent}" is cut off`);
    }
    return faults;
  })];
}
