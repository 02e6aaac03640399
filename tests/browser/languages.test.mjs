// The page in every language it has: the table of texts, the choice by the browser's language, the
// language menu mid-flow, a whole set-up in German, and nothing clipped at phone and desktop widths.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  answerQuestion, applyWifi, closedPort, connectTo, holdCalls, openPage, pageQuestion, screenshot, seriousViolations,
  startForFile,
} from "./harness.mjs";
import { problemsInLanguages } from "./layout.mjs";

const TEXTS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../cmd/installer/page/texts");
const TEXTS = Object.fromEntries(readdirSync(TEXTS_DIR)
  .filter((file) => file.endsWith(".json"))
  .map((file) => [path.basename(file, ".json"), JSON.parse(readFileSync(path.join(TEXTS_DIR, file), "utf8"))]));
const LANGUAGES = Object.keys(TEXTS).sort();
const OFFERED = ["en", "de", "fr", "es", "it", "nl", "pl", "pt", "sv", "da", "nb", "fi"];
// Texts that are the same word in several languages and so may stay as in English.
// The names of Wi-Fi security modes are never translated.
const MAY_MATCH_ENGLISH = new Set([
  "deviceId", "deviceName", "deviceStatus", "httpStatus", "recordId", "recordName", "markWpa3", "markMixed",
]);
const WIDTHS = [320, 375, 1280];

// Names and addresses, never translated.
const NAMES = ["TORVIK", "TORVIK-ATS", "192.168.33.1", "portal.torvik.example", "www.torvik.example", "TORVIK Engineering"];
const UNIT_NAME = "Living Room ATS";
const UNIT_ID = "torvik-ats-a1b2c3";
// The fake unit's MAC address as the record shows it: a value, in no language.
const UNIT_MAC = "02:A1:B2:C3:D4:E5";
const NEW_ADDRESS = "192.0.2.7";
const SCAN = [
  { ssid: "HomeNet", bssid: "aa:bb:cc:00:00:01", auth: 3, channel: 6, rssi: -50 },
  { ssid: "Cafe", bssid: "aa:bb:cc:00:00:02", auth: 0, channel: 1, rssi: -80 },
];
const SSID = "HomeNet";
const NEW_NAME = "Garage";
const WIFI_PASSWORD = "home-pass-1";

// A time of day as the record shows it, e.g. 14:05, 14.05 or 2:05 PM.
const TIME_OF_DAY = /^\d{1,2}[:.]\d{2}(\s?[AP]M)?$/i;
const CLIPBOARD = { permissions: ["clipboard-read", "clipboard-write"] };

// A text as shown: without the marks (**) around its words in bold.
const unmarked = (text) => text.replaceAll("**", "");
const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((match) => match[1]).sort();
const normalized = (text) => text.replace(/\s+/g, " ").trim();
const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
// Whether a message shown is the text `template` with its {seconds} filled in.
const withSeconds = (template) => (shown) =>
  new RegExp("^" + escapeRegExp(template).replace("\\{seconds\\}", "\\d+") + "$").test(shown);

/** Whether `text`, as shown, is one of the language's texts, a part of one around its values, or a name. */
function textMatcher(code, values = []) {
  const known = new Set([...NAMES, ...values].map(normalized));
  const pieces = new Set();
  const patterns = [];
  for (const template of Object.values(TEXTS[code])) {
    // Words in bold are a text node of their own.
    const parts = normalized(template).split(/\{\w+\}|\*\*/);
    for (const part of parts) if (part.trim()) pieces.add(part.trim());
    patterns.push(new RegExp("^" + parts.map(escapeRegExp).join(".+?") + "$", "s"));
  }
  return (shown) => {
    const text = normalized(shown);
    return !/\p{L}/u.test(text) || TIME_OF_DAY.test(text) || known.has(text) || pieces.has(text) ||
      patterns.some((re) => re.test(text));
  };
}

/** Every text a reader sees or hears: visible text nodes, placeholders, accessible names, the title. */
function shownTexts(page) {
  return page.evaluate(() => {
    const shown = (element) => element.checkVisibility({ visibilityProperty: true, checkVisibilityCSS: true }) &&
      !element.closest("select");
    const texts = [document.title];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (node.data.trim() && parent && !["SCRIPT", "STYLE"].includes(parent.tagName) && shown(parent)) {
        texts.push(node.data);
      }
    }
    for (const element of document.body.querySelectorAll("[placeholder], [aria-label], [alt]")) {
      if (!element.checkVisibility() && !element.closest("[aria-live], [role=alert]")) continue;
      for (const name of ["placeholder", "aria-label", "alt"]) {
        if (element.hasAttribute(name)) texts.push(element.getAttribute(name));
      }
    }
    return texts;
  });
}

/** Fails with the texts on the page that are not in language `code` (and not names or values). */
async function assertOnlyLanguage(page, code, values = []) {
  const belongs = textMatcher(code, values);
  assert.deepEqual((await shownTexts(page)).filter((text) => !belongs(text)), [], `texts not in ${code}`);
}

/** A text without placeholders, with its marked names filled in, as the page shows it. */
const normalizedTemplate = (code, name) => TEXTS[code][name].replace("{network}", "TORVIK-ATS");

async function chooseLanguage(page, code) {
  await page.selectOption("#language", code);
  assert.equal(await page.getAttribute("html", "lang"), code);
  assert.equal(await page.title(), TEXTS[code].title);
}

const calloutTexts = (page, selector) =>
  page.locator(`${selector} .callout > span:last-child`).evaluateAll((spans) => spans.map((s) => s.textContent));

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

describe("table of texts", () => {
  test("offers the twelve languages, each named in its own language", () => {
    assert.deepEqual(LANGUAGES, [...OFFERED].sort());
    const names = LANGUAGES.map((code) => TEXTS[code].languageName);
    assert.equal(new Set(names).size, names.length, "two languages share a name");
  });

  for (const code of OFFERED.filter((c) => c !== "en")) {
    test(`${code}: the same texts as English, none empty, the same placeholders`, () => {
      const english = TEXTS.en;
      const table = TEXTS[code] ?? {};
      assert.deepEqual(Object.keys(table).sort(), Object.keys(english).sort());
      for (const [name, template] of Object.entries(english)) {
        assert.equal(typeof table[name], "string", name);
        assert.notEqual(table[name].trim(), "", `${name} is empty`);
        assert.deepEqual(placeholders(table[name]), placeholders(template), `${name}: placeholders`);
        if (!MAY_MATCH_ENGLISH.has(name)) assert.notEqual(table[name], template, `${name} is still English`);
      }
    });
  }
});

describe("language on load", () => {
  const cases = [
    { locale: "de-DE", expected: "de" },
    { locale: "de-AT", expected: "de" },
    { locale: "fr-CH", expected: "fr" },
    { locale: "nb-NO", expected: "nb" },
    { locale: "fi-FI", expected: "fi" },
    { locale: "ja-JP", expected: "en" },
    // The first preferred language that the page has wins; "nn" (Nynorsk) readers get Bokmål.
    { languages: ["ja-JP", "nn", "de"], expected: "nb" },
    { languages: ["ja", "zh-CN"], expected: "en" },
  ];
  for (const { locale, languages, expected } of cases) {
    test(`${locale ?? languages.join(",")} comes up in ${expected}`, async () => {
      const context = await browser.newContext({ locale, viewport: { width: 1280, height: 900 } });
      const page = await context.newPage();
      if (languages) {
        await page.addInitScript((list) => Object.defineProperty(navigator, "languages", { get: () => list }), languages);
      }
      await page.goto(program.url);
      assert.equal(await page.getAttribute("html", "lang"), expected);
      assert.equal(await page.title(), TEXTS[expected].title);
      assert.equal(await page.locator("h1").innerText(), TEXTS[expected].title);
      assert.equal(await page.inputValue("#language"), expected);
      assert.equal(await page.getAttribute("#language", "aria-label"), TEXTS[expected].languageLabel);
      await assertOnlyLanguage(page, expected);
      await context.close();
    });
  }

  test("the menu names each language in its own name and stores nothing", async () => {
    const { page, close } = await openPage(browser, program.url, undefined, { locale: "en-GB" });
    const options = await page.locator("#language option").evaluateAll((all) =>
      all.map((option) => [option.value, option.lang, option.textContent]));
    assert.deepEqual(options.map(([value]) => value).sort(), LANGUAGES);
    for (const [value, lang, name] of options) {
      assert.equal(lang, value);
      assert.equal(name, TEXTS[value].languageName);
    }
    await chooseLanguage(page, "fi");
    assert.deepEqual(await page.evaluate(() => [document.cookie, localStorage.length, sessionStorage.length]), ["", 0, 0]);
    await page.reload();
    assert.equal(await page.getAttribute("html", "lang"), "en", "a reload follows the browser again");
    await close();
  });
});

describe("switching mid-flow", () => {
  test("after a detection, the device block and step 2 change language and back", async () => {
    await unit.configure({});
    const { page, close } = await openPage(browser, program.url, undefined, { locale: "en-US" });
    await connectTo(page, unit.address);
    const english = await page.locator("main").innerText();
    await page.focus("#language");
    await chooseLanguage(page, "de");
    assert.deepEqual(await page.locator("#devOk .ds-label").allTextContents(),
      [TEXTS.de.deviceName, TEXTS.de.deviceId, TEXTS.de.deviceMac, TEXTS.de.deviceStatus]);
    assert.equal(await page.locator("#devOk .ds-value.ok").textContent(), TEXTS.de.deviceConnected);
    assert.equal(await page.locator("#step2Title").textContent(), TEXTS.de.step2Title);
    await assertOnlyLanguage(page, "de", [UNIT_NAME, UNIT_ID, UNIT_MAC]);
    assert.equal(await page.evaluate(() => document.activeElement.id), "language", "focus stays on the menu");
    await chooseLanguage(page, "en");
    assert.equal(await page.locator("main").innerText(), english);
    await close();
  });

  test("after a warning, the messages shown change language and back", async () => {
    await unit.configure({ sta_ips: ["0.0.0.0"] });
    const { page, close } = await openPage(browser, program.url, undefined, { locale: "en-US" });
    await connectTo(page, unit.address);
    await applyWifi(page, SSID, WIFI_PASSWORD);
    const english = await calloutTexts(page, "#wifiLog");
    assert.ok(english.some(withSeconds(TEXTS.en.notConfirmed)), english.join("\n"));

    await chooseLanguage(page, "fi");
    const finnish = await calloutTexts(page, "#wifiLog");
    assert.equal(finnish.length, english.length);
    assert.ok(finnish.some(withSeconds(TEXTS.fi.notConfirmed)), finnish.join("\n"));
    assert.equal(await page.locator("#record td.warn").textContent(), TEXTS.fi.recordNotConfirmed);
    await assertOnlyLanguage(page, "fi", [UNIT_NAME, UNIT_ID, UNIT_MAC, SSID]);
    await screenshot(page, "lang-switched-warning-fi-1280.png");

    await chooseLanguage(page, "en");
    assert.deepEqual(await calloutTexts(page, "#wifiLog"), english);
    await close();
  });
});

describe("a whole set-up in German", () => {
  test("from the first view to the new address, every message in German", async () => {
    await unit.configure({ scan_results: SCAN, sta_ips: [NEW_ADDRESS] });
    const opened = await openPage(browser, program.url, { width: 375, height: 800 }, { locale: "de-DE", ...CLIPBOARD });
    const { page, calls } = opened;
    const values = [UNIT_NAME, UNIT_ID, UNIT_MAC, SSID, "Cafe", NEW_ADDRESS, NEW_NAME];
    assert.equal(await page.getAttribute("html", "lang"), "de");
    await assertOnlyLanguage(page, "de");
    assert.deepEqual(await seriousViolations(page), []);

    await page.fill("#ip", "");
    await page.click("#detectBtn");
    const back = TEXTS.de.backButton;
    assert.deepEqual(await pageQuestion(page),
      { title: TEXTS.de.addressMissingTitle, text: TEXTS.de.enterAddress, buttons: [back], focused: back });
    await answerQuestion(page, back);
    assert.deepEqual(opened.alerts, []);

    await connectTo(page, unit.address);
    await assertOnlyLanguage(page, "de", values);
    await page.click("#scanBtn");
    await page.waitForSelector("#networks:not([hidden])");
    assert.deepEqual(await page.locator("#networks button").evaluateAll((b) => b.map((n) => n.getAttribute("aria-label"))), [
      TEXTS.de.networkSecured.replace("{ssid}", SSID).replace("{level}", "4"),
      TEXTS.de.networkOpen.replace("{ssid}", `Cafe ${TEXTS.de.markOpen}`).replace("{level}", "1"),
    ]);
    await assertOnlyLanguage(page, "de", values);
    await page.locator("#networks button").first().click();
    assert.equal(await page.inputValue("#staSsid"), SSID);

    await page.fill("#staPass", "kurz");
    await page.click("#applyBtn");
    assert.deepEqual(await pageQuestion(page), {
      title: TEXTS.de.passLengthTitle, text: TEXTS.de.passTooShort.replace("{length}", "4").replace("{min}", "8"),
      buttons: [TEXTS.de.sendAnywayButton, back], focused: back });
    await answerQuestion(page, back);
    assert.deepEqual(opened.confirms, []);
    assert.equal(calls.filter((c) => c.method === "WiFi.SetConfig").length, 0);

    await page.fill("#unitName", NEW_NAME);
    await applyWifi(page, SSID, WIFI_PASSWORD);
    assert.deepEqual(calls.filter((c) => c.method === "Sys.SetConfig").map((c) => c.params.config.device.name), [NEW_NAME]);
    const sent = calls.filter((c) => c.method === "WiFi.SetConfig");
    assert.deepEqual(sent.map((c) => c.params.config.sta.ssid), [SSID]);
    const messages = await calloutTexts(page, "#wifiLog");
    const connected = unmarked(TEXTS.de.connectedWithIp).replace("{ip}", NEW_ADDRESS);
    assert.ok(messages.includes(connected), messages.join("\n"));
    assert.equal(await page.locator("#wifiLog a[href='http://192.0.2.7']").textContent(),
      TEXTS.de.openUnit.replace("{url}", "http://" + NEW_ADDRESS));
    await assertOnlyLanguage(page, "de", [...values, "http://" + NEW_ADDRESS]);
    assert.deepEqual(await seriousViolations(page), []);
    await screenshot(page, "lang-flow-de-375.png");

    // The record for the job sheet: German column names, and the unit's own words as they are.
    await page.click("#copyBtn");
    await page.waitForFunction(() => document.getElementById("copyNote").textContent !== "");
    assert.equal(await page.locator("#copyNote").textContent(), TEXTS.de.copyDone);
    const sheet = (await page.evaluate(() => navigator.clipboard.readText())).split("\n");
    assert.equal(sheet[0], ["recordName", "recordId", "recordNetwork", "recordOutcome", "recordStep", "recordMac", "recordTime"]
      .map((name) => TEXTS.de[name]).join("\t"));
    assert.match(sheet[1], new RegExp(`^${NEW_NAME}\t${UNIT_ID}\t${SSID}\t${escapeRegExp(NEW_ADDRESS)}\t`));

    await page.click("#anotherBtn");
    assert.equal((await calloutTexts(page, "#nextNote")).join(), normalizedTemplate("de", "nextUnitReminder"));
    await assertOnlyLanguage(page, "de", values);
    await opened.close();
  });
});

describe("fits in every language", () => {
  // Screenshots at the narrowest width: the long languages in every state, all of them in some.
  const SHOT_ALWAYS = new Set(["de", "fi"]);
  const SHOT_ALL_LANGUAGES = new Set(["found", "not-confirmed", "next-unit"]);

  /** Draws the page in every language at every width and collects what is clipped. */
  async function sweep(page, state) {
    const problems = await problemsInLanguages(page, state, LANGUAGES, WIDTHS, async (code, width) => {
      if (width === 320 && (SHOT_ALWAYS.has(code) || SHOT_ALL_LANGUAGES.has(state))) {
        await screenshot(page, `lang-${state}-${code}-320.png`);
      }
    });
    assert.deepEqual(problems, []);
  }

  async function freshPage() {
    return openPage(browser, program.url, { width: 1280, height: 900 }, { locale: "en-US", ...CLIPBOARD });
  }

  test("first view", async () => {
    const { page, close } = await freshPage();
    await sweep(page, "first-view");
    await close();
  });

  test("while detecting, and after a failed detection", async () => {
    const { page, close } = await freshPage();
    const hold = await holdCalls(page, "Shelly.GetDeviceInfo");
    await page.fill("#ip", unit.address);
    await page.click("#detectBtn");
    await page.waitForFunction(() => document.getElementById("detectBtn").disabled);
    await sweep(page, "detecting");
    await hold.release();
    await connectTo(page, `127.0.0.1:${await closedPort()}`);
    await sweep(page, "unreachable");
    await close();
  });

  test("while scanning, with the network list and both passwords shown, and after a failed scan", async () => {
    await unit.configure({ scan_results: SCAN });
    const { page, close } = await freshPage();
    await connectTo(page, unit.address);
    const hold = await holdCalls(page, "WiFi.Scan");
    await page.click("#scanBtn");
    await page.waitForFunction(() => document.getElementById("scanBtn").disabled);
    await sweep(page, "scanning");
    await hold.release();
    await page.waitForSelector("#networks:not([hidden])");
    for (const toggle of await page.locator(".toggle").all()) await toggle.click();
    await sweep(page, "found");
    await unit.configure({ unsupported: ["WiFi.Scan"] });
    await page.click("#scanBtn");
    await page.waitForFunction(() => !document.getElementById("scanBtn").disabled);
    await sweep(page, "scan-failed");
    await close();
  });

  test("while applying, and after each outcome", async () => {
    const outcomes = [
      { state: "connected", config: { sta_ips: [NEW_ADDRESS] } },
      { state: "not-confirmed", config: { sta_ips: ["0.0.0.0"] } },
      { state: "failed", config: { unsupported: ["WiFi.SetConfig"] } },
    ];
    for (const { state, config } of outcomes) {
      await unit.configure(config);
      const { page, close } = await freshPage();
      await connectTo(page, unit.address);
      if (state === "connected") {
        const hold = await holdCalls(page, "WiFi.SetConfig");
        await page.fill("#staSsid", SSID);
        await page.fill("#staPass", WIFI_PASSWORD);
        await page.click("#applyBtn");
        await page.waitForFunction(() => document.getElementById("applyBtn").disabled);
        await sweep(page, "applying");
        await hold.release();
        await page.waitForFunction(() => !document.getElementById("applyBtn").disabled, null, { timeout: 40000 });
      } else {
        await applyWifi(page, SSID, WIFI_PASSWORD);
      }
      await sweep(page, state);
      if (state === "connected") {
        // The next unit: the reminder, the record of the first one and the note after copying it.
        await page.click("#anotherBtn");
        await page.click("#copyBtn");
        await page.waitForFunction(() => document.getElementById("copyNote").textContent !== "");
        await sweep(page, "next-unit");
      }
      await close();
    }
  });
});
