// The home network's entries checked before the unit is told to join it: against the unit's own
// scan, for spaces at their ends, and every character arriving at the unit as typed. What was or
// was not sent is read from the frames the fake unit received.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  applyWifi, connectTo, openPage, pageQuestion, SCREENSHOT_DIR, seriousViolations, startForFile,
} from "./harness.mjs";
import { layoutProblems } from "./layout.mjs";

const TEXTS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../cmd/installer/page/texts");
const TEXTS = Object.fromEntries(readdirSync(TEXTS_DIR)
  .filter((file) => file.endsWith(".json"))
  .map((file) => [path.basename(file, ".json"), JSON.parse(readFileSync(path.join(TEXTS_DIR, file), "utf8"))]));
const EN = TEXTS.en;

const NEW_ADDRESS = "192.0.2.50";
const SCAN = [
  { ssid: "HomeNet", bssid: "aa:bb:cc:00:01:01", auth: 3, channel: 6, rssi: -50 },
  { ssid: "Office", bssid: "aa:bb:cc:00:01:02", auth: 5, channel: 1, rssi: -55 },
  { ssid: "Cafe", bssid: "aa:bb:cc:00:01:03", auth: 0, channel: 11, rssi: -60 },
  { ssid: "OldRouter", bssid: "aa:bb:cc:00:01:04", auth: 1, channel: 3, rssi: -62 },
  { ssid: "Garden", bssid: "aa:bb:cc:00:01:05", auth: 3, channel: 9, rssi: -86 },
  // Weak where one access point stands, strong at another: the strongest counts.
  { ssid: "Garden", bssid: "aa:bb:cc:00:01:06", auth: 3, channel: 9, rssi: -92 },
  { ssid: "Attic", bssid: "aa:bb:cc:00:01:07", auth: 4, channel: 4, rssi: -80 },
  { ssid: "Shed", bssid: "aa:bb:cc:00:01:08", auth: 3, channel: 4, rssi: -79 },
  { ssid: "Shed", bssid: "aa:bb:cc:00:01:09", auth: 3, channel: 5, rssi: -90 },
  { ssid: null, bssid: "aa:bb:cc:00:01:0a", auth: 3, channel: 2, rssi: -40 },
];

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

/** A text of the table with its placeholders filled in and its bold marks removed. */
function filled(code, name, values = {}) {
  return TEXTS[code][name].replaceAll("**", "").replace(/\{(\w+)\}/g, (match, key) => (key in values ? String(values[key]) : match));
}

/** The Wi-Fi settings that reached the unit since the last look, as { ssid, pass, frame }. */
async function wifiFramesAtUnit() {
  return (await unit.takeLog())
    .map((entry) => ({ frame: entry.body, parsed: JSON.parse(entry.body) }))
    .filter(({ parsed }) => parsed.method === "WiFi.SetConfig")
    .map(({ frame, parsed }) => ({ ...parsed.params.config.sta, frame }));
}

const question = (page) => page.getByRole("alertdialog");

/** A string as the relay writes it into a frame: JSON, with the signs of markup escaped. */
const relayJson = (value) => JSON.stringify(value)
  .replace(/[<>&\u2028\u2029]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));

/** The open question as the browser's accessibility tree has it: role, name, description, modal. */
async function accessibleDialog(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send("Accessibility.getFullAXTree");
  await session.detach();
  const node = nodes.find((n) => n.role?.value === "alertdialog" && !n.ignored);
  const property = (name) => node.properties?.find((p) => p.name === name)?.value.value;
  return { role: node.role.value, name: node.name?.value, description: node.description?.value, modal: property("modal") };
}
const focusedText = (page) => page.evaluate(() => document.activeElement.textContent);
const focusInDialog = (page) => page.evaluate(() => document.activeElement.closest("dialog") !== null);

/** A page at step 2 of an unprotected unit, after a scan when `scan` is set. */
async function stepTwo({ scan = true, viewport, locale = "en-US" } = {}) {
  await unit.configure({ scan_results: SCAN, sta_ips: [NEW_ADDRESS] });
  const opened = await openPage(browser, program.url, viewport, { locale });
  await connectTo(opened.page, unit.address);
  if (scan) {
    await opened.page.click("#scanBtn");
    await opened.page.waitForSelector("#networks:not([hidden])");
  }
  await unit.takeLog();
  return opened;
}

/** Types the entries and presses Apply. */
async function apply(page, ssid, pass) {
  await page.fill("#staSsid", ssid);
  await page.fill("#staPass", pass);
  await page.click("#applyBtn");
}

/** Waits until the Wi-Fi change was tried and ended. */
async function applied(page) {
  await page.waitForFunction(() => !document.getElementById("applyBtn").disabled &&
    document.querySelector("#wifiLog [tabindex='-1']") !== null, null, { timeout: 40000 });
}

/** Takes the answer of the open question by its button's label, or presses Escape. */
async function answer(page, label) {
  const asked = await question(page).elementHandle();
  if (label === "Escape") await page.keyboard.press("Escape");
  else await question(page).getByRole("button", { name: label, exact: true }).click();
  // This question gone; another may follow it.
  await page.waitForFunction((node) => !node.isConnected, asked);
}

describe("the chosen network against the unit's scan", () => {
  const notSeen = { title: EN.notSeenTitle, text: (ssid) => filled("en", "notSeenText", { ssid }) };
  const cases = [
    { name: "a network the unit sees, well and with a shared password, goes at once",
      ssid: "HomeNet", pass: "secret-pass", sent: { ssid: "HomeNet", pass: "secret-pass" } },
    { name: "not among the networks: sent anyway when the user says so",
      ssid: "Home5G", pass: "secret-pass", ask: notSeen, answer: EN.sendAnywayButton,
      sent: { ssid: "Home5G", pass: "secret-pass" } },
    { name: "not among the networks: nothing sent when the user goes back",
      ssid: "Home5G", pass: "secret-pass", ask: notSeen, answer: EN.backButton, sent: null },
    { name: "not among the networks: Escape goes back",
      ssid: "Home5G", pass: "secret-pass", ask: notSeen, answer: "Escape", sent: null },
    { name: "names differ by case: not the same network",
      ssid: "homenet", pass: "secret-pass", ask: notSeen, answer: EN.backButton, sent: null },
    { name: "WPA2-Enterprise is refused, with no way to send it",
      ssid: "Office", pass: "secret-pass", buttons: [EN.backButton], answer: EN.backButton, sent: null,
      ask: { title: EN.enterpriseTitle, text: () => filled("en", "enterpriseText", { ssid: "Office" }) } },
    { name: "an open network: the typed password is not sent, and the page says so",
      ssid: "Cafe", pass: "typed-anyway", sent: { ssid: "Cafe", pass: "" },
      note: filled("en", "openNetworkNoPassword", { ssid: "Cafe" }) },
    { name: "an open network without a password: nothing to say",
      ssid: "Cafe", pass: "", sent: { ssid: "Cafe", pass: "" } },
    { name: "WEP: sent after the warning when the user says so",
      ssid: "OldRouter", pass: "abcde", ask: { title: EN.wepTitle, text: () => filled("en", "wepText", { ssid: "OldRouter" }) },
      answer: EN.sendAnywayButton, sent: { ssid: "OldRouter", pass: "abcde" },
      then: { title: EN.passLengthTitle, answer: EN.sendAnywayButton } },
    { name: "WEP: nothing sent when the user goes back",
      ssid: "OldRouter", pass: "abcdefghijklm", ask: { title: EN.wepTitle, text: () => filled("en", "wepText", { ssid: "OldRouter" }) },
      answer: EN.backButton, sent: null },
    { name: "a weak signal: sent after the warning when the user says so",
      ssid: "Garden", pass: "secret-pass",
      ask: { title: EN.weakTitle, text: () => filled("en", "weakText", { ssid: "Garden", rssi: -86 }) },
      answer: EN.sendAnywayButton, sent: { ssid: "Garden", pass: "secret-pass" },
      // Two access points send the name: noted with the progress, not asked.
      note: filled("en", "severalAccessPoints", { ssid: "Garden" }) },
    { name: "a weak signal: nothing sent when the user goes back",
      ssid: "Garden", pass: "secret-pass",
      ask: { title: EN.weakTitle, text: () => filled("en", "weakText", { ssid: "Garden", rssi: -86 }) },
      answer: "Escape", sent: null },
    { name: "a signal of -80 dBm is not weak yet",
      ssid: "Attic", pass: "secret-pass", sent: { ssid: "Attic", pass: "secret-pass" } },
    { name: "the strongest access point of a name counts",
      ssid: "Shed", pass: "secret-pass", sent: { ssid: "Shed", pass: "secret-pass" },
      note: filled("en", "severalAccessPoints", { ssid: "Shed" }) },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const opened = await stepTwo();
      const { page, confirms, close } = opened;
      await apply(page, c.ssid, c.pass);
      if (c.ask) {
        const dialog = question(page);
        await dialog.waitFor();
        assert.equal(await dialog.getAttribute("aria-modal"), "true");
        assert.equal(await page.locator("#askTitle").innerText(), c.ask.title);
        assert.equal(await page.locator("#askText").innerText(), c.ask.text(c.ssid));
        assert.deepEqual(await dialog.getByRole("button").allInnerTexts(),
          c.buttons ?? [EN.sendAnywayButton, EN.backButton]);
        assert.equal(await focusedText(page), EN.backButton, "the safe choice has the focus");
        await answer(page, c.answer);
      }
      if (c.then) {
        assert.equal((await pageQuestion(page)).title, c.then.title);
        await answer(page, c.then.answer);
      }
      if (c.sent) await applied(page);
      else await page.waitForTimeout(500);
      assert.deepEqual(confirms, [], "no question of the browser's own");
      const frames = await wifiFramesAtUnit();
      if (c.sent === null) {
        assert.deepEqual(frames, []);
        assert.equal(await page.isVisible("#wifiLog"), false);
        assert.equal(await page.evaluate(() => document.activeElement.id), "applyBtn", "focus back where it was");
        assert.equal(await page.isEnabled("#applyBtn"), true);
      } else {
        assert.deepEqual(frames.map(({ ssid, pass }) => ({ ssid, pass })), [c.sent]);
        const messages = await page.locator("#wifiLog .callout > span:last-child").allInnerTexts();
        if (c.note) assert.equal(messages[0], c.note);
        // Without a note the outcome stands first: the progress lines gave way to it.
        else assert.match(messages[0], /^Connected! /);
        assert.match(messages.join("\n"), /Connected! .* with IP 192\.0\.2\.50\./);
      }
      await close();
    });
  }

  test("a WEP network with a weak signal asks both, and going back at the second sends nothing", async () => {
    await unit.configure({ scan_results: [{ ssid: "OldFar", auth: 1, rssi: -88 }], sta_ips: [NEW_ADDRESS] });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await page.click("#scanBtn");
    await page.waitForSelector("#networks:not([hidden])");
    await unit.takeLog();
    await apply(page, "OldFar", "abcde");
    await question(page).waitFor();
    assert.equal(await page.locator("#askTitle").innerText(), EN.wepTitle);
    await answer(page, EN.sendAnywayButton);
    await question(page).waitFor();
    assert.equal(await page.locator("#askTitle").innerText(), EN.weakTitle);
    await answer(page, EN.backButton);
    await page.waitForTimeout(300);
    assert.deepEqual(await wifiFramesAtUnit(), []);
    await close();
  });

  const withoutScan = [
    { name: "before any scan", prepare: async () => {} },
    { name: "after a failed scan", prepare: async (page) => {
      await unit.configure({ unsupported: ["WiFi.Scan"], sta_ips: [NEW_ADDRESS] });
      await page.click("#scanBtn");
      await page.waitForSelector("#scanNote:not(:empty)");
    } },
  ];
  for (const c of withoutScan) {
    test(`${c.name}, Apply sends as today, without a question`, async () => {
      const { page, close } = await stepTwo({ scan: false });
      await c.prepare(page);
      await unit.takeLog();
      await apply(page, "Office", "secret-pass");
      await applied(page);
      assert.equal(await question(page).count(), 0);
      assert.deepEqual((await wifiFramesAtUnit()).map(({ ssid, pass }) => ({ ssid, pass })),
        [{ ssid: "Office", pass: "secret-pass" }]);
      await close();
    });
  }

  test("a new detection forgets the scan of the unit found before", async () => {
    const { page, close } = await stepTwo();
    await connectTo(page, unit.address);
    assert.equal(await page.isVisible("#networks"), false);
    await unit.takeLog();
    await apply(page, "Home5G", "secret-pass");
    await applied(page);
    assert.equal(await question(page).count(), 0);
    assert.deepEqual((await wifiFramesAtUnit()).map(({ ssid }) => ssid), ["Home5G"]);
    await close();
  });

  test("a network picked from the list goes without a question; no scan happens unasked", async () => {
    const { page, calls, close } = await stepTwo();
    await page.locator("#networks button", { hasText: "HomeNet" }).click();
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await applied(page);
    assert.equal(calls.filter((c) => c.method === "WiFi.Scan").length, 1, "only the scan the user asked for");
    assert.deepEqual((await wifiFramesAtUnit()).map(({ ssid }) => ssid), ["HomeNet"]);
    await close();
  });
});

describe("spaces around the name or password", () => {
  const ssidQuestion = EN.spacesSsidTitle;
  const passQuestion = EN.spacesPassTitle;
  const cases = [
    { name: "a name with spaces, sent without them", ssid: " HomeNet ", pass: "secret-pass",
      answers: [[ssidQuestion, EN.withoutSpacesButton]], sent: { ssid: "HomeNet", pass: "secret-pass" } },
    { name: "a name with spaces, sent as typed", ssid: "Home Net ", pass: "secret-pass",
      answers: [[ssidQuestion, EN.asTypedButton]], sent: { ssid: "Home Net ", pass: "secret-pass" } },
    { name: "a password with a trailing space, sent as typed", ssid: "HomeNet", pass: "secret-pass ",
      answers: [[passQuestion, EN.asTypedButton]], sent: { ssid: "HomeNet", pass: "secret-pass " } },
    { name: "a password with a leading tab, sent without it", ssid: "HomeNet", pass: "\tsecret-pass",
      answers: [[passQuestion, EN.withoutSpacesButton]], sent: { ssid: "HomeNet", pass: "secret-pass" } },
    { name: "both: one question each, in turn", ssid: "HomeNet ", pass: " secret pass ",
      answers: [[ssidQuestion, EN.withoutSpacesButton], [passQuestion, EN.asTypedButton]],
      sent: { ssid: "HomeNet", pass: " secret pass " } },
    { name: "going back at the password's question sends nothing", ssid: " HomeNet", pass: "secret-pass ",
      answers: [[ssidQuestion, EN.withoutSpacesButton], [passQuestion, EN.backButton]], sent: null },
    { name: "Escape at the name's question sends nothing", ssid: "HomeNet ", pass: "secret-pass",
      answers: [[ssidQuestion, "Escape"]], sent: null },
    { name: "spaces inside a value are no question", ssid: "My Home Net", pass: "secret pass",
      answers: [], sent: { ssid: "My Home Net", pass: "secret pass" } },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { page, close } = await stepTwo({ scan: false });
      await apply(page, c.ssid, c.pass);
      for (const [title, label] of c.answers) {
        await question(page).waitFor();
        assert.equal(await page.locator("#askTitle").innerText(), title);
        assert.equal(await focusedText(page), EN.withoutSpacesButton);
        assert.deepEqual(await question(page).getByRole("button").allInnerTexts(),
          [EN.withoutSpacesButton, EN.asTypedButton, EN.backButton]);
        await answer(page, label);
      }
      if (c.sent) await applied(page);
      else await page.waitForTimeout(500);
      assert.equal(await question(page).count(), 0);
      const frames = (await wifiFramesAtUnit()).map(({ ssid, pass }) => ({ ssid, pass }));
      assert.deepEqual(frames, c.sent ? [c.sent] : []);
      await close();
    });
  }

  test("the question shows where the name's spaces are", async () => {
    const { page, close } = await stepTwo({ scan: false });
    await apply(page, "  Home Net ", "secret-pass");
    await question(page).waitFor();
    assert.equal(await page.locator("#askText .typed").textContent(), "  Home Net ");
    assert.deepEqual(await page.locator("#askText .typed .space").allTextContents(), ["  ", " "]);
    await answer(page, "Escape");
    await close();
  });

  test("a screen reader is told where the spaces are, in the page's language", async () => {
    for (const locale of ["en-US", "fi-FI"]) {
      const code = locale.slice(0, 2);
      const { page, close } = await stepTwo({ scan: false, locale });
      await apply(page, "  Home Net ", "secret-pass");
      await question(page).waitFor();
      const word = TEXTS[code].spaceHeard;
      const heard = `[${word}, ${word}] Home Net [${word}]`;
      // The browser hears the unseen words as a block of their own: a space may come before the full stop.
      const description = (await accessibleDialog(page)).description.replace(/ (?=[.,:;?!])/g, "");
      assert.equal(description, filled(code, "spacesSsidText", { typed: heard }));
      await answer(page, "Escape");
      await close();
    }
  });

  test("a name that is only the scan's name with spaces is asked about, then checked against the scan", async () => {
    const { page, close } = await stepTwo();
    await apply(page, "HomeNet ", "secret-pass");
    await question(page).waitFor();
    await answer(page, EN.asTypedButton);
    await question(page).waitFor();
    assert.equal(await page.locator("#askTitle").innerText(), EN.notSeenTitle);
    await answer(page, EN.backButton);
    await apply(page, "HomeNet ", "secret-pass");
    await answer(page, EN.withoutSpacesButton);
    await applied(page);
    assert.deepEqual((await wifiFramesAtUnit()).map(({ ssid }) => ssid), ["HomeNet"]);
    await close();
  });
});

describe("every character arrives as typed", () => {
  const hex64 = "0123456789abcdefABCDEF0123456789abcdef0123456789ABCDEF0123456789";
  const accepted = [
    { name: "inner spaces", ssid: "My Home  Net", pass: "pass word  12" },
    { name: "quotes, backslash and the signs of URLs and markup", ssid: `Q"u\\o'te 50%+&#<b>`, pass: `p"a\\s's%+&#<>` },
    { name: "emoji", ssid: "Home \u{1F3E0} net", pass: "\u{1F511}secret\u{1F511}" },
    { name: "Cyrillic letters", ssid: "Домашняя сеть", pass: "пароль-Ωμέγα" },
    { name: "Greek letters", ssid: "Σπίτι μου", pass: "Ж-ключ-κλειδί" },
    { name: "a name of exactly 32 bytes", ssid: "Ж".repeat(15) + "ab", pass: "secret-pass" },
    { name: "a password of 8 characters", ssid: "HomeNet", pass: "12345678" },
    { name: "a password of 63 characters", ssid: "HomeNet", pass: "x".repeat(62) + "!" },
    { name: "a password of 64 hexadecimal digits, a raw key", ssid: "HomeNet", pass: hex64 },
  ];
  for (const c of accepted) {
    test(`${c.name}: accepted, byte for byte`, async () => {
      assert.ok(Buffer.byteLength(c.ssid) <= 32);
      const { page, confirms, close } = await stepTwo({ scan: false });
      await apply(page, c.ssid, c.pass);
      await applied(page);
      assert.deepEqual(confirms, []);
      const [frame, ...more] = await wifiFramesAtUnit();
      assert.deepEqual(more, []);
      assert.deepEqual(Buffer.from(frame.ssid), Buffer.from(c.ssid));
      assert.deepEqual(Buffer.from(frame.pass), Buffer.from(c.pass));
      // In the frame itself: letters beyond ASCII as their UTF-8 bytes, only what JSON needs escaped
      // and the relay's escapes of the markup signs.
      const raw = Buffer.from(frame.frame);
      for (const [key, value] of [["ssid", c.ssid], ["pass", c.pass]]) {
        assert.ok(raw.includes(Buffer.from(`"${key}":${relayJson(value)}`)), `${key} in ${frame.frame}`);
      }
      await close();
    });
  }

  test("a name of 33 bytes is refused before sending, with its byte count", async () => {
    const { page, alerts, close } = await stepTwo({ scan: false });
    const ssid = "Ж".repeat(16) + "a";
    await page.fill("#staSsid", "Ж".repeat(16));
    assert.equal(await page.locator("#ssidNote").textContent(), "");
    await apply(page, ssid, "secret-pass");
    assert.deepEqual(await pageQuestion(page), { title: EN.ssidTooLongTitle, text: filled("en", "ssidTooLong", { max: 32 }),
      buttons: [EN.backButton], focused: EN.backButton });
    await answer(page, EN.backButton);
    assert.deepEqual(alerts, []);
    assert.equal(await page.locator("#ssidNote").textContent(), filled("en", "ssidBytes", { bytes: 33, max: 32 }));
    assert.equal(await page.getAttribute("#staSsid", "aria-invalid"), "true");
    await page.waitForTimeout(300);
    assert.deepEqual(await wifiFramesAtUnit(), []);
    await page.fill("#staSsid", "Ж".repeat(16) + " ");
    assert.equal(await page.locator("#ssidNote").textContent(), "", "spaces at the ends are not counted");
    assert.equal(await page.getAttribute("#staSsid", "aria-invalid"), null);
    await close();
  });

  test("a password of 7 characters is refused as before: the question, answered no, sends nothing", async () => {
    const opened = await stepTwo({ scan: false });
    const { page, confirms, close } = opened;
    await apply(page, "HomeNet", "1234567");
    assert.deepEqual(await pageQuestion(page), { title: EN.passLengthTitle,
      text: filled("en", "passTooShort", { length: 7, min: 8 }), buttons: [EN.sendAnywayButton, EN.backButton],
      focused: EN.backButton });
    await answer(page, EN.backButton);
    await page.waitForTimeout(300);
    assert.deepEqual(confirms, []);
    assert.deepEqual(await wifiFramesAtUnit(), []);
    await close();
  });

  const notKeys = [
    { name: "one letter beyond f", pass: "g" + hex64.slice(1) },
    { name: "a space inside", pass: hex64.slice(0, 30) + " " + hex64.slice(31) },
    { name: "plain words", pass: "correct horse battery staple ".repeat(3).slice(0, 64) },
  ];
  for (const c of notKeys) {
    test(`a password of 64 characters that is no raw key (${c.name}) is refused, saying so`, async () => {
      assert.equal([...c.pass].length, 64);
      const { page, confirms, close } = await stepTwo({ scan: false });
      await apply(page, "HomeNet", c.pass);
      await question(page).waitFor();
      assert.equal(await page.locator("#askTitle").innerText(), EN.rawKeyTitle);
      assert.equal(await page.locator("#askText").innerText(), filled("en", "rawKeyText", { length: 64, min: 8, max: 63 }));
      assert.deepEqual(await question(page).getByRole("button").allInnerTexts(), [EN.backButton]);
      await answer(page, EN.backButton);
      await page.waitForTimeout(300);
      assert.deepEqual(confirms, []);
      assert.deepEqual(await wifiFramesAtUnit(), []);
      await close();
    });
  }
});

/** The contrast of two colours, each "rgb(...)" or "rgba(...)"; the first is drawn over the second. */
function contrastScript() {
  return () => {
    const parse = (text) => {
      const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
      return { r, g, b, a };
    };
    const over = (top, below) => ({
      r: top.r * top.a + below.r * (1 - top.a), g: top.g * top.a + below.g * (1 - top.a),
      b: top.b * top.a + below.b * (1 - top.a), a: 1,
    });
    const luminance = ({ r, g, b }) => {
      const channel = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
      return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    };
    const ratio = (a, b) => {
      const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (high + 0.05) / (low + 0.05);
    };
    const dialog = document.querySelector("dialog");
    const surface = parse(getComputedStyle(dialog).backgroundColor);
    const result = {};
    const text = (name, node) => {
      const style = getComputedStyle(node);
      const background = over(parse(style.backgroundColor), surface);
      result[name] = ratio(over(parse(style.color), background), background);
    };
    text("title", dialog.querySelector("h2"));
    text("text", dialog.querySelector("p"));
    for (const [index, button] of [...dialog.querySelectorAll("button")].entries()) {
      const style = getComputedStyle(button);
      text(`button ${index} text`, button);
      const fill = over(parse(style.backgroundColor), surface);
      const edge = style.borderStyle === "none" || parseFloat(style.borderWidth) === 0
        ? fill : over(parse(style.borderColor), surface);
      result[`button ${index} boundary`] = Math.max(ratio(fill, surface), ratio(edge, surface));
    }
    return result;
  };
}

/** Presses Apply from the keyboard for the network `ssid` and waits for the question. */
async function askFromKeyboard(page, ssid) {
  await page.fill("#staSsid", ssid);
  await page.fill("#staPass", "secret-pass");
  await page.focus("#applyBtn");
  await page.keyboard.press("Enter");
  await question(page).waitFor();
}

describe("the question itself", () => {
  test("modal, labelled, described, focus moved in and kept there, Escape goes back to where focus was", async () => {
    const { page, close } = await stepTwo();
    await askFromKeyboard(page, "Home5G");
    const dialog = question(page);
    assert.equal(await dialog.evaluate((node) => node.tagName), "DIALOG");
    assert.equal(await dialog.evaluate((node) => node.matches(":modal")), true);
    assert.equal(await dialog.getAttribute("aria-labelledby"), "askTitle");
    assert.equal(await dialog.getAttribute("aria-describedby"), "askText");
    // What a screen reader announces, as the browser's accessibility tree has it.
    const announced = await accessibleDialog(page);
    assert.deepEqual(announced, {
      role: "alertdialog", name: EN.notSeenTitle, description: filled("en", "notSeenText", { ssid: "Home5G" }), modal: true,
    });
    assert.equal(await focusedText(page), EN.backButton);
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      assert.equal(await focusInDialog(page), true, `focus left the question after ${key}`);
    }
    await page.keyboard.press("Tab");
    const before = await focusedText(page);
    await page.keyboard.press("Tab");
    assert.notEqual(await focusedText(page), before, "Tab moves between the two choices");
    // The page behind is out of reach while the question is open: no scan, no detection.
    await page.click("#scanBtn", { force: true, timeout: 2000 }).catch(() => {});
    await page.click("#detectBtn", { force: true, timeout: 2000 }).catch(() => {});
    assert.equal(await dialog.count(), 1);
    assert.deepEqual(await seriousViolations(page), []);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement.id), "applyBtn");
    await page.waitForTimeout(300);
    assert.deepEqual((await unit.takeLog()).map((entry) => JSON.parse(entry.body).method), []);
    await close();
  });

  test("answered from the keyboard alone: Tab to the choice, Enter", async () => {
    const { page, close } = await stepTwo();
    await askFromKeyboard(page, "Home5G");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focusedText(page), EN.sendAnywayButton);
    await page.keyboard.press("Enter");
    await applied(page);
    assert.deepEqual((await wifiFramesAtUnit()).map(({ ssid }) => ssid), ["Home5G"]);
    assert.equal(await page.evaluate(() => document.activeElement.closest("#wifiLog .callout.ok") !== null), true);
    await close();
  });

  for (const kind of [{ ssid: "Home5G", name: "question" }, { ssid: "Office", name: "refusal" }]) {
    test(`the ${kind.name}'s text and controls have the page's contrast`, async () => {
      const { page, close } = await stepTwo();
      await apply(page, kind.ssid, "secret-pass");
      await question(page).waitFor();
      const ratios = await page.evaluate(contrastScript());
      for (const [name, value] of Object.entries(ratios)) {
        const needed = name.endsWith("boundary") ? 3 : 4.5;
        assert.ok(value >= needed, `${name}: ${value.toFixed(2)} < ${needed}`);
      }
      await answer(page, EN.backButton);
      await close();
    });
  }

  test("in every language: the texts of the table, nothing cut off or outside the window at 320 px", async () => {
    const { page, close } = await stepTwo({ viewport: { width: 320, height: 640 } });
    const problems = [];
    for (const code of Object.keys(TEXTS).sort()) {
      await page.selectOption("#language", code);
      for (const [ssid, title, textName, buttons] of [
        ["Home5G", "notSeenTitle", "notSeenText", ["sendAnywayButton", "backButton"]],
        ["Office", "enterpriseTitle", "enterpriseText", ["backButton"]],
      ]) {
        await apply(page, ssid, "secret-pass");
        await question(page).waitFor();
        assert.equal(await page.locator("#askTitle").innerText(), TEXTS[code][title], `${code} ${title}`);
        assert.equal(await page.locator("#askText").innerText(), filled(code, textName, { ssid }), `${code} ${textName}`);
        assert.deepEqual(await question(page).getByRole("button").allInnerTexts(),
          buttons.map((name) => TEXTS[code][name].replaceAll("\u00ad", "")), `${code} buttons`);
        const found = [...await layoutProblems(page), ...await page.evaluate(() => {
          const box = document.querySelector("dialog").getBoundingClientRect();
          const faults = [];
          if (box.left < 0 || box.right > innerWidth) faults.push(`the question spans ${box.left}..${box.right}`);
          for (const node of document.querySelectorAll("dialog h2, dialog p, dialog button")) {
            if (node.scrollWidth > node.clientWidth + 1) faults.push(`${node.tagName} "${node.textContent}" is cut off`);
          }
          return faults;
        })];
        problems.push(...found.map((problem) => `${code}, ${title}: ${problem}`));
        await answer(page, "Escape");
      }
      await page.fill("#staSsid", "Ж".repeat(17));
      assert.equal(await page.locator("#ssidNote").textContent(), filled(code, "ssidBytes", { bytes: 34, max: 32 }));
      problems.push(...(await layoutProblems(page)).map((problem) => `${code}, ssidBytes: ${problem}`));
    }
    assert.deepEqual(problems, []);
    await close();
  });

  test("screenshots at 320 and 1280 px in English and Finnish", async () => {
    const shots = [];
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    for (const [width, height] of [[320, 640], [1280, 900]]) {
      for (const locale of ["en-US", "fi-FI"]) {
        const { page, close } = await stepTwo({ viewport: { width, height }, locale });
        for (const [ssid, name] of [["Home5G", "not-seen"], ["Office", "enterprise"]]) {
          await apply(page, ssid, "secret-pass");
          await question(page).waitFor();
          const file = path.join(SCREENSHOT_DIR, `check-${name}-${locale.slice(0, 2)}-${width}.png`);
          // The window as the user sees it: the question over the dimmed page.
          await page.screenshot({ path: file });
          shots.push(file);
          await answer(page, "Escape");
        }
        await close();
      }
    }
    assert.equal(shots.length, 8);
  });
});

describe("entries checked before sending", () => {
  test("a network name over 32 bytes is refused; unusual passwords are asked about in the page, Go back first", async () => {
    await unit.configure({ sta_ips: ["192.0.2.9"] });
    const opened = await openPage(browser, program.url);
    const { page, calls, alerts, confirms } = opened;
    await connectTo(page, unit.address);
    const setConfigs = () => calls.filter((c) => c.method === "WiFi.SetConfig").length;
    const passQuestion = (text) => ({ title: "Check the Wi-Fi password", text,
      buttons: ["Send anyway", "Go back"], focused: "Go back" });

    await page.fill("#staSsid", "\u00fc".repeat(17)); // 17 characters, 34 bytes
    await page.click("#applyBtn");
    assert.deepEqual(await pageQuestion(page), { title: "Network name too long",
      text: "The network name is longer than 32 bytes, so no Wi-Fi network can have it. Check the name.",
      buttons: ["Go back"], focused: "Go back" });
    await answer(page, "Go back");
    assert.equal(setConfigs(), 0);

    await apply(page, "\u00fc".repeat(16), "short");
    assert.deepEqual(await pageQuestion(page),
      passQuestion("The Wi-Fi password has only 5 characters; Wi-Fi passwords have at least 8. Send it anyway?"));
    await answer(page, "Go back");
    assert.equal(setConfigs(), 0);
    assert.equal(await page.isVisible("#wifiLog"), false);

    await apply(page, "Home", "x".repeat(70));
    assert.deepEqual(await pageQuestion(page), passQuestion("The Wi-Fi password has 70 characters; Wi-Fi passwords " +
      "have at most 63 (or exactly 64 hexadecimal digits). Send it anyway?"));
    // Escape stands for Go back.
    await answer(page, "Escape");
    assert.equal(setConfigs(), 0);

    await apply(page, "Home", "short");
    await answer(page, "Send anyway");
    await applied(page);
    assert.equal(setConfigs(), 1);
    await applyWifi(page, "Home", "0123456789abcdef".repeat(4));
    await applyWifi(page, "Home", "");
    assert.equal(setConfigs(), 3);
    assert.deepEqual([alerts, confirms], [[], []], "no pop-up of the browser's own");
    await opened.close();
  });
});

test("screenshots of the entry questions and the marked network list at 320 and 1280 px in English and Finnish", async () => {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  for (const [width, height] of [[320, 640], [1280, 900]]) {
    for (const locale of ["en-US", "fi-FI"]) {
      const { page, close } = await stepTwo({ viewport: { width, height }, locale });
      const name = (what) => path.join(SCREENSHOT_DIR, `entries-${what}-${locale.slice(0, 2)}-${width}.png`);
      await page.screenshot({ path: name("network-list"), fullPage: true });
      await apply(page, "", "");
      await pageQuestion(page);
      await page.screenshot({ path: name("no-network-name") });
      await answer(page, "Escape");
      await apply(page, "HomeNet", "short");
      await pageQuestion(page);
      await page.screenshot({ path: name("short-password") });
      await answer(page, "Escape");
      await close();
    }
  }
});

describe("a question opened by a key press", () => {
  // Enter in the password field opens the question; the same key press must not answer it.
  const cases = [
    { name: "spaces at the end of the name", ssid: "HomeNet ", title: EN.spacesSsidTitle, sent: ["HomeNet"] },
    { name: "a network the unit does not see", ssid: "Home5G", title: EN.notSeenTitle, sent: [] },
    { name: "a weak network", ssid: "Garden", title: EN.weakTitle, sent: [] },
    { name: "an Enterprise network", ssid: "Office", title: EN.enterpriseTitle, sent: [] },
  ];
  for (const c of cases) {
    test(`${c.name}: the question waits for a key of its own, which then takes the focused choice`, async () => {
      const { page, close } = await stepTwo({ scan: c.ssid !== "HomeNet " });
      await page.fill("#staSsid", c.ssid);
      await page.fill("#staPass", "secret-pass");
      await page.press("#staPass", "Enter");
      assert.equal((await pageQuestion(page)).title, c.title);
      await page.waitForTimeout(500);
      assert.equal(await question(page).count(), 1, "the question is still there to be read");
      assert.deepEqual(await wifiFramesAtUnit(), []);
      await page.keyboard.press("Enter");
      await question(page).waitFor({ state: "detached" });
      if (c.sent.length > 0) await applied(page);
      else await page.waitForTimeout(300);
      assert.deepEqual((await wifiFramesAtUnit()).map(({ ssid }) => ssid), c.sent);
      await close();
    });
  }

  test("held down, Enter's repeats do not answer it either", async () => {
    const { page, close } = await stepTwo();
    await page.fill("#staSsid", "Home5G");
    await page.fill("#staPass", "secret-pass");
    await page.focus("#staPass");
    await page.keyboard.down("Enter");
    await question(page).waitFor();
    // What a held key sends: more key downs marked as repeats, each with its key press.
    await page.evaluate(() => {
      const button = document.activeElement;
      for (let i = 0; i < 3; i++) {
        button.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", repeat: true, bubbles: true }));
        button.dispatchEvent(new MouseEvent("click", { detail: 0, bubbles: true }));
      }
    });
    await page.keyboard.up("Enter");
    await page.waitForTimeout(300);
    assert.equal(await question(page).count(), 1);
    await close();
  });
});
