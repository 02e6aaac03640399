// The page on a computer that moves between a unit's own network and the home network, as a laptop
// does, in the two network namespaces of tests/netns/netns.sh: the program, the fake unit and
// Chromium run inside them, so every packet stays there. Step 1 tells when the computer is not on
// the unit's network; after the Wi-Fi change the page finds the unit on the home network by its
// name, looks again on request, and closes the unit's own network only once it answered at home.
// A second host on the home network (netns.sh impostor) answers to the unit's name with its id
// from another link-layer address: the page takes the unit only where this computer sees the
// unit's own, and sends that host no password and no command.
//
// Run it through netns.sh (root needed, as on CI; without it the suite fails, it does not skip):
//   tests/netns/netns.sh run home-browser -- node --test tests/browser/home_network.netns.mjs
// Its name keeps it out of the loopback suite (node --test picks *.test.mjs only).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  connectTo, holdCalls, launchBrowser, messageOf, openPage, screenshot, scrollSettled, seriousViolations, startFakeUnit,
  startProgram,
} from "./harness.mjs";
import { problemsInLanguages } from "./layout.mjs";

const NETNS = process.env.TORVIK_NETNS;
const UNIT_NETNS = process.env.TORVIK_NETNS_UNIT;
const NETNS_SCRIPT = process.env.TORVIK_NETNS_SCRIPT;

const TEXTS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../cmd/installer/page/texts");
const LANGUAGES = ["da", "de", "en", "es", "fi", "fr", "it", "nb", "nl", "pl", "pt", "sv"];
const TEXTS = Object.fromEntries(LANGUAGES.map((code) =>
  [code, JSON.parse(readFileSync(path.join(TEXTS_DIR, `${code}.json`), "utf8"))]));

const UNIT_ID = "torvik-ats-a1b2c3";
const OTHER_ID = "torvik-ats-ffffff";
const UNIT_LOCAL_NAME = `${UNIT_ID}.local`;
const UNIT_ON_OWN_NETWORK = "192.0.2.1";
const UNIT_AT_HOME = "198.51.100.71";
const COMPUTER_AT_HOME = "198.51.100.10";
const RPC_AT_HOME = `${UNIT_AT_HOME}:80`;
const RPC_ON_OWN_NETWORK = `${UNIT_ON_OWN_NETWORK}:80`;
// The host that answers to the unit's name, in a namespace of its own on the home network.
const IMPOSTOR_AT_HOME = "198.51.100.66";
const RPC_AT_IMPOSTOR = `${IMPOSTOR_AT_HOME}:80`;
const SSID = "HomeNet";
const WIFI_PASSWORD = "home-pass-1";
const LABEL_PASSWORD = "label-pass";
const CLOSE_FRAME = { config: { ap: { enable: false } } };
// Past the page's search on the home network, which ends 90 s after the change.
const PAST_THE_SEARCH = "01:31";
const SHOT_WIDTHS = [320, 375, 1280];
const SHOT_LANGUAGES = ["en", "de"];
// The links to the unit that an outcome offers.
const UNIT_LINKS = "#wifiLog .open-unit a";
// A link by the unit's name would lead wherever answers to it when clicked.
const NAME_LINKS = '#wifiLog a[href*=".local"]';

/** A text of the table as the page shows it: placeholders filled, without its bold marks. */
function shownText(code, name, values = {}) {
  const all = { network: "TORVIK-ATS", ...values };
  return TEXTS[code][name].replaceAll("**", "").replace(/\{(\w+)\}/g, (match, key) => (key in all ? all[key] : match));
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
/** Whether a message is the text `name` with its {seconds} filled in with any number. */
const withSeconds = (name) => new RegExp("^" + escapeRegExp(shownText("en", name)).replace("\\{seconds\\}", "\\d+") + "$");

let program, unit, browser;

/** Where the computer is: netns.sh starts it on the unit's network only. */
const where = { unit: true, home: false };

function move(network, wanted) {
  if (where[network] === wanted) return;
  execFileSync(NETNS_SCRIPT, ["computer", NETNS, wanted ? "join" : "leave", network]);
  where[network] = wanted;
}

/** Puts the computer on the unit's network, the home network, both or neither. */
function place({ unitNetwork, home }) {
  move("unit", unitNetwork);
  move("home", home);
}

before(async () => {
  assert.ok(NETNS && UNIT_NETNS && NETNS_SCRIPT,
    "run this suite through tests/netns/netns.sh run home-browser -- node --test home_network.netns.mjs");
  [program, unit, browser] = await Promise.all([
    startProgram(),
    startFakeUnit(["--netns", UNIT_NETNS, "--listen", RPC_ON_OWN_NETWORK, "--listen", RPC_AT_HOME, "--mdns", UNIT_AT_HOME]),
    launchBrowser(),
  ]);
});

after(async () => {
  await browser?.close();
  program?.stop();
  unit?.stop();
});

beforeEach(async () => {
  place({ unitNetwork: true, home: false });
  await unit.configure({});
  await unit.takeMdnsLog();
});

/**
 * A fresh page; with `clock`, on Playwright's clock (it runs as time does until a test moves it
 * on), so that a test can jump past the page's 90 s search instead of waiting for it.
 */
async function openHere({ clock = false, viewport = { width: 1280, height: 900 } } = {}) {
  const opened = await openPage(browser, "about:blank", viewport, { locale: "en-US" });
  if (clock) await opened.page.clock.install();
  await opened.page.goto(program.url);
  return opened;
}

/** Sends the Wi-Fi change and, once the unit has answered it, does `afterSent` (a move, say). */
async function sendChange(page, afterSent = async () => {}) {
  const answered = page.waitForResponse((response) =>
    response.url().endsWith("/api/rpc") && response.request().postDataJSON().method === "WiFi.SetConfig");
  await page.fill("#staSsid", SSID);
  await page.fill("#staPass", WIFI_PASSWORD);
  await page.click("#applyBtn");
  await answered;
  await afterSent();
}

const outcomeKnown = (page) =>
  page.waitForFunction(() => !document.getElementById("applyBtn").disabled, null, { timeout: 60000 });

async function messageShown(page, selector, text) {
  await page.waitForFunction(([s, wanted]) =>
    [...document.querySelectorAll(`${s} .callout > span:last-child`)].some((node) => node.textContent === wanted),
  [selector, text], { timeout: 30000 });
}

// A row whose unit answered at home from this computer, with the close of its own network.
const ANSWERED_ROW = UNIT_AT_HOME + shownText("en", "closeOwnRowButton");

// A row not confirmed, with its Look again button.
const NOT_CONFIRMED_ROW = shownText("en", "recordNotConfirmed") + shownText("en", "lookAgainButton");

/** The record's rows as [id, outcome cell's text]. */
const recordRows = (page) => page.locator("#record tbody tr").evaluateAll((rows) =>
  rows.map((row) => [row.cells[1].textContent, row.cells[3].textContent]));

/** The unit's log with each frame read: { local, method, params, authorized }. */
async function framesAtUnit() {
  return (await unit.takeLog()).map((entry) => {
    const frame = JSON.parse(entry.body);
    return { local: entry.local, method: frame.method, params: frame.params, authorized: "authorization" in entry.headers };
  });
}

/** Waits until the unit has received a call of `method` at `local`; gives every frame seen so far. */
async function callReached(method, local) {
  const seen = [];
  for (let tries = 0; tries < 200; tries++) {
    seen.push(...await framesAtUnit());
    if (seen.some((frame) => frame.method === method && frame.local === local)) return seen;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`no ${method} reached the unit at ${local}: ${JSON.stringify(seen)}`);
}

/**
 * Waits until the unit has heard a multicast DNS question for its name: up to a minute, since a
 * loaded machine may take long to reach the search at home.
 */
async function questionHeard() {
  for (let tries = 0; tries < 600; tries++) {
    if ((await unit.takeMdnsLog()).length > 0) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail("no multicast DNS question reached the unit");
}

/**
 * Draws the page in every language at each width: nothing clipped or out of its card; takes
 * screenshots named home-`state`-<language>-<width>.png in `shotLanguages`.
 */
async function sweep(page, state, shotLanguages = SHOT_LANGUAGES) {
  const problems = await problemsInLanguages(page, state, LANGUAGES, SHOT_WIDTHS, async (code, width) => {
    if (shotLanguages.includes(code)) await screenshot(page, `home-${state}-${code}-${width}.png`);
  });
  assert.deepEqual(problems, []);
}

describe("step 1: where the computer is", () => {
  const cases = [
    { what: "home only", at: { unitNetwork: false, home: true }, ip: UNIT_ON_OWN_NETWORK, says: "notOnUnitNetwork" },
    { what: "on no network", at: { unitNetwork: false, home: false }, ip: UNIT_ON_OWN_NETWORK, says: "notOnUnitNetwork" },
    // On the unit's network, but nothing answers at that address: the message as before.
    { what: "on the unit's network", at: { unitNetwork: true, home: false }, ip: "192.0.2.9", says: "cannotReach" },
    // A name may be anywhere, so the computer's networks do not tell anything about it.
    { what: "a name", at: { unitNetwork: false, home: true }, ip: `${OTHER_ID}.local`, says: "cannotReach" },
  ];
  for (const { what, at, ip, says } of cases) {
    test(`${what}, ${ip}: ${says}`, async () => {
      place(at);
      const { page, close } = await openHere();
      await connectTo(page, ip);
      assert.deepEqual(await messageOf(page, "#devErr"), [shownText("en", says, { ip })]);
      assert.equal(await page.isVisible("#wifiCard"), false);
      await close();
    });
  }

  test("the join message in German too, and drawn in every language", async () => {
    place({ unitNetwork: false, home: true });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await page.selectOption("#language", "de");
    assert.deepEqual(await messageOf(page, "#devErr"), [shownText("de", "notOnUnitNetwork")]);
    await sweep(page, "step1-not-on-unit-network");
    await close();
  });
});

describe("after the Wi-Fi change", () => {
  test("the computer stays on the unit's network: the outcome from the polls, and the close offered once home", async () => {
    await unit.configure({ sta_ips: [null, UNIT_AT_HOME] });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page);
    await outcomeKnown(page);
    assert.equal((await messageOf(page, "#wifiLog"))[0], shownText("en", "connectedWithIp", { ip: UNIT_AT_HOME }));
    assert.deepEqual(await recordRows(page), [[UNIT_ID, UNIT_AT_HOME]]);
    assert.deepEqual(await unit.takeMdnsLog(), [], "the unit was not searched for by its name");
    // Not offered while the unit has not answered at home: without both networks it is lost.
    await page.waitForTimeout(3000);
    assert.equal(await page.isVisible("#ownOffer"), false);
    await framesAtUnit();

    place({ unitNetwork: true, home: true });
    await page.waitForSelector("#ownOffer:not([hidden])", { timeout: 20000 });
    const checked = await framesAtUnit();
    assert.ok(checked.some((f) => f.method === "Shelly.GetDeviceInfo" && f.local === RPC_AT_HOME), JSON.stringify(checked));

    await page.click("#closeOwnBtn");
    await page.waitForSelector("#record .own-closed");
    const frames = (await framesAtUnit()).filter((f) => f.method.startsWith("WiFi."));
    assert.deepEqual(frames.map((f) => [f.local, f.method, f.params]),
      [[RPC_AT_HOME, "WiFi.SetConfig", CLOSE_FRAME], [RPC_AT_HOME, "WiFi.GetConfig", {}]]);
    assert.equal((await messageOf(page, "#wifiLog")).at(-1), shownText("en", "ownClosed"));
    assert.equal(await page.isVisible("#ownOffer"), false);
    await close();
  });

  test("the computer leaves the unit's network, and is home some seconds later: Connected, found by its name", async () => {
    await unit.configure({ password: LABEL_PASSWORD, open_device_info: true, sta_ips: [UNIT_AT_HOME] });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK, LABEL_PASSWORD);
    await sendChange(page, () => place({ unitNetwork: false, home: false }));
    const left = shownText("en", "computerLeft", { ssid: SSID, name: UNIT_LOCAL_NAME });
    await messageShown(page, "#wifiLog", left);
    // The search may be ended by starting another unit; nothing else starts meanwhile.
    assert.equal(await page.isEnabled("#anotherBtn"), true);
    assert.equal(await page.isDisabled("#detectBtn"), true);
    assert.equal(await page.isDisabled("#applyBtn"), true);
    await sweep(page, "change-computer-left");

    place({ unitNetwork: false, home: true });
    await outcomeKnown(page);
    const messages = await messageOf(page, "#wifiLog");
    assert.equal(messages[0], shownText("en", "connectedByName", { ip: UNIT_AT_HOME, name: UNIT_LOCAL_NAME }));
    assert.equal(messages.includes(left), false, "the line of the search gave way to the outcome");
    assert.deepEqual(await page.locator(UNIT_LINKS).evaluateAll((links) => links.map((a) => a.getAttribute("href"))),
      [`http://${UNIT_AT_HOME}`], "the confirmed address only");
    assert.equal(await page.locator(NAME_LINKS).count(), 0, "never a link by the name");
    assert.deepEqual(await recordRows(page), [[UNIT_ID, ANSWERED_ROW]]);
    for (const question of await unit.takeMdnsLog()) {
      assert.ok(question.source.startsWith(`${COMPUTER_AT_HOME}:`), question.source);
      assert.equal(question.name, UNIT_LOCAL_NAME);
    }
    await page.waitForSelector("#ownOffer:not([hidden])");
    await sweep(page, "change-connected-by-name");

    await framesAtUnit();
    await page.click("#closeOwnBtn");
    await page.waitForSelector("#record .own-closed");
    const sent = (await framesAtUnit()).filter((f) => f.authorized && f.method.startsWith("WiFi."));
    assert.deepEqual(sent.map((f) => [f.local, f.method, f.params]),
      [[RPC_AT_HOME, "WiFi.SetConfig", CLOSE_FRAME], [RPC_AT_HOME, "WiFi.GetConfig", {}]]);
    assert.deepEqual(await recordRows(page), [[UNIT_ID, UNIT_AT_HOME + shownText("en", "recordOwnClosed")]]);
    const kept = await page.evaluate(() => JSON.parse(sessionStorage.getItem("torvik-ats-setup")));
    assert.equal(kept.record[0].ownNetwork, "closed");
    await sweep(page, "own-network-closed");
    await close();
  });

  test("the unit closes its own network after the change: the computer keeps its address there, and finds it at home", async () => {
    await unit.configure({ sta_ips: [UNIT_AT_HOME] });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    // No poll may reach the unit before it has closed its network, however slow the machine.
    const polls = await holdCalls(page, "WiFi.GetStatus");
    try {
      await sendChange(page, () => {
        execFileSync(NETNS_SCRIPT, ["unit", NETNS, "close", "unit"]);
        place({ unitNetwork: true, home: true });
      });
      await polls.release();
      await outcomeKnown(page);
    } finally {
      execFileSync(NETNS_SCRIPT, ["unit", NETNS, "open", "unit"]);
    }
    const messages = await messageOf(page, "#wifiLog");
    assert.equal(messages[0], shownText("en", "connectedByName", { ip: UNIT_AT_HOME, name: UNIT_LOCAL_NAME }));
    assert.deepEqual(await recordRows(page), [[UNIT_ID, ANSWERED_ROW]]);
    await close();
  });

  test("the unit never appears at home: not confirmed; once it does, Look again finds it", async () => {
    await unit.configure({ mdns_silent: true, sta_ips: [UNIT_AT_HOME] });
    const { page, close } = await openHere({ clock: true });
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page, () => place({ unitNetwork: false, home: true }));
    await questionHeard();
    await page.clock.fastForward(PAST_THE_SEARCH);
    await outcomeKnown(page);
    const messages = await messageOf(page, "#wifiLog");
    assert.match(messages[0], withSeconds("notConfirmed"));
    // This computer was home all along: the unit did not answer there.
    assert.equal(messages[1], shownText("en", "notFoundOnNetwork", { ssid: SSID, name: UNIT_LOCAL_NAME }));
    assert.equal(await page.locator(UNIT_LINKS).count(), 0);
    assert.equal(await page.isVisible("#ownOffer"), false, "never offered for a unit not confirmed");
    assert.equal(await page.isVisible("#lookBtn"), true);
    assert.equal(await page.locator("#record button.look").count(), 1);
    await sweep(page, "not-found-look-again");

    await unit.configure({ sta_ips: [UNIT_AT_HOME] });
    await page.click("#lookBtn");
    await messageShown(page, "#wifiLog", shownText("en", "connectedByName", { ip: UNIT_AT_HOME, name: UNIT_LOCAL_NAME }));
    assert.deepEqual(await recordRows(page), [[UNIT_ID, ANSWERED_ROW]]);
    assert.equal(await page.isVisible("#lookBtn"), false);
    await page.waitForSelector("#ownOffer:not([hidden])");
    await close();
  });

  test("another unit answers to the name: not taken, not linked; Look again on its row finds the right one", async () => {
    await unit.configure({ sta_ips: [UNIT_AT_HOME] });
    const { page, close } = await openHere({ clock: true });
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page, async () => {
      await unit.configure({ id: OTHER_ID, mdns_name: UNIT_ID, sta_ips: [UNIT_AT_HOME] });
      place({ unitNetwork: false, home: true });
    });
    const seen = await callReached("Shelly.GetDeviceInfo", RPC_AT_HOME);
    await page.clock.fastForward(PAST_THE_SEARCH);
    await outcomeKnown(page);
    seen.push(...await framesAtUnit());
    assert.deepEqual([...new Set(seen.filter((f) => f.local === RPC_AT_HOME).map((f) => f.method))], ["Shelly.GetDeviceInfo"],
      "nothing but its id was asked of the other unit");
    const messages = await messageOf(page, "#wifiLog");
    assert.match(messages[0], withSeconds("notConfirmed"));
    assert.ok(messages.includes(shownText("en", "otherUnitByName", { id: OTHER_ID, name: UNIT_LOCAL_NAME })), messages.join("\n"));
    assert.equal(await page.locator(UNIT_LINKS).count(), 0);
    assert.equal(await page.isVisible("#ownOffer"), false);
    assert.deepEqual(await recordRows(page), [[UNIT_ID, NOT_CONFIRMED_ROW]]);

    await unit.configure({ sta_ips: [UNIT_AT_HOME] });
    await page.click("#record button.look");
    await page.waitForFunction(() => document.querySelector("#record td.ok") !== null, null, { timeout: 20000 });
    assert.deepEqual(await recordRows(page), [[UNIT_ID, ANSWERED_ROW]]);
    assert.equal(await page.locator("#recordNote").textContent(),
      shownText("en", "foundAgain", { unit: "Living Room ATS", ip: UNIT_AT_HOME }));
    assert.equal((await messageOf(page, "#wifiLog"))[0],
      shownText("en", "connectedByName", { ip: UNIT_AT_HOME, name: UNIT_LOCAL_NAME }));
    await close();
  });

  test("starting another unit ends the search: its row stays not confirmed, and nothing more is asked", async () => {
    await unit.configure({ sta_ips: [UNIT_AT_HOME] });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page, () => place({ unitNetwork: false, home: false }));
    await messageShown(page, "#wifiLog", shownText("en", "computerLeft", { ssid: SSID, name: UNIT_LOCAL_NAME }));
    await page.click("#anotherBtn");
    assert.equal(await page.isVisible("#wifiCard"), false);
    assert.deepEqual(await recordRows(page), [[UNIT_ID, NOT_CONFIRMED_ROW]]);

    // The unit could now be found by its name, but nobody looks for it any more.
    place({ unitNetwork: false, home: true });
    await unit.takeMdnsLog();
    await page.waitForTimeout(5000);
    assert.deepEqual(await unit.takeMdnsLog(), []);
    assert.equal(await page.locator("#record td.ok").count(), 0);
    assert.equal(await page.isVisible("#wifiCard"), false);
    await close();
  });
});

/** Step 1's status line of the unit. */
const stepOneStatus = (page) => page.locator("#devOk .ds-value").last().innerText();

/** The small notes of step 2 (below a link), as shown. */
const notesOf = (page) => page.locator("#wifiLog .open-note").allInnerTexts();

/**
 * The part of `selector` that lies outside the window, in px; 0 when it is fully in view. Less
 * than a pixel is in view: the page scrolls by whole pixels, its boxes lie at fractions of one.
 */
const outside = (page, selector) => page.evaluate((s) => {
  const box = document.querySelector(s).getBoundingClientRect();
  return Math.max(0, -box.top) + Math.max(0, box.bottom - innerHeight);
}, selector);

describe("the next step at home", () => {
  test("joined while the computer stays: the close is explained, announced in view once home, and kept on the row", async () => {
    await unit.configure({ sta_ips: [null, UNIT_AT_HOME] });
    const { page, close } = await openHere({ viewport: { width: 320, height: 568 } });
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page);
    await outcomeKnown(page);
    assert.equal((await messageOf(page, "#wifiLog"))[0], shownText("en", "connectedWithIp", { ip: UNIT_AT_HOME }));
    assert.deepEqual(await notesOf(page), [shownText("en", "openUnitNote"), shownText("en", "closeOwnLater", { ssid: SSID })]);
    assert.equal(await stepOneStatus(page), shownText("en", "deviceOnHome"));
    assert.equal(await page.locator("#record button.close-own").count(), 0, "not while the unit has not answered at home");
    await page.evaluate(() => scrollTo(0, 0));

    place({ unitNetwork: true, home: true });
    await page.waitForSelector("#ownOffer:not([hidden])", { timeout: 20000 });
    await scrollSettled(page);
    assert.ok(await outside(page, "#closeOwnBtn") < 1, "the offer is brought into view");
    const messages = await messageOf(page, "#wifiLog");
    assert.equal(messages.at(-1), shownText("en", "answersAtHome", { ip: UNIT_AT_HOME }), "announced in the live log");
    assert.deepEqual(await notesOf(page), [], "no line waits for home any more");
    await sweep(page, "answers-at-home", ["en", "fi"]);

    // The next unit: step 2's offer goes, the row keeps it.
    await page.click("#anotherBtn");
    assert.equal(await page.isVisible("#wifiCard"), false);
    const rowClose = page.locator("#record button.close-own");
    assert.equal(await rowClose.count(), 1);
    assert.equal(await rowClose.getAttribute("aria-label"), shownText("en", "closeOwnFor", { unit: "Living Room ATS" }));
    await sweep(page, "record-row-close", ["en", "fi"]);
    await framesAtUnit();
    await rowClose.click();
    await page.waitForSelector("#record .own-closed", { timeout: 20000 });
    const frames = await framesAtUnit();
    const sent = frames.filter((f) => f.method.startsWith("WiFi."));
    assert.deepEqual(sent.map((f) => [f.local, f.method, f.params]),
      [[RPC_AT_HOME, "WiFi.SetConfig", CLOSE_FRAME], [RPC_AT_HOME, "WiFi.GetConfig", {}]]);
    assert.ok(frames.findIndex((f) => f.method === "Shelly.GetDeviceInfo" && f.local === RPC_AT_HOME) <
      frames.findIndex((f) => f.method === "WiFi.SetConfig"), "asked for its id at home again first");
    assert.equal(await page.locator("#recordNote").textContent(), shownText("en", "ownClosedOf", { unit: "Living Room ATS" }));
    assert.equal(await rowClose.count(), 0);
    await close();
  });

  test("the search at home shows its time, says when the computer is on a network where the unit does not answer, and ends on that", async () => {
    await unit.configure({ mdns_silent: true, sta_ips: [UNIT_AT_HOME] });
    const { page, close } = await openHere({ clock: true });
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page, () => place({ unitNetwork: false, home: false }));
    const values = { ssid: SSID, name: UNIT_LOCAL_NAME };
    await messageShown(page, "#wifiLog", shownText("en", "computerLeft", values));
    assert.equal(await stepOneStatus(page), shownText("en", "deviceLeftOwn"), "step 1 no longer says Connected");
    const clock = new RegExp("^" + escapeRegExp(shownText("en", "searchTime", { limit: 90 })).replace("\\{seconds\\}", "(\\d+)") + "$");
    const shownSeconds = async () => Number((await page.locator("#searchClock").innerText()).match(clock)?.[1]);
    const first = await shownSeconds();
    assert.ok(first >= 0, await page.locator("#searchClock").innerText());
    await page.waitForFunction((was) => /\d+/.exec(document.getElementById("searchClock").textContent)?.[0] !== String(was),
      first, { timeout: 10000 });
    assert.ok(await shownSeconds() > first, "the time goes on");

    place({ unitNetwork: false, home: true });
    await messageShown(page, "#wifiLog", shownText("en", "answerNotYet", values));
    assert.equal((await messageOf(page, "#wifiLog")).includes(shownText("en", "computerLeft", values)), false);
    await sweep(page, "search-on-network", ["en", "fi"]);

    await page.clock.fastForward(PAST_THE_SEARCH);
    await outcomeKnown(page);
    const messages = await messageOf(page, "#wifiLog");
    assert.match(messages[0], withSeconds("notConfirmed"));
    assert.equal(messages[1], shownText("en", "notFoundOnNetwork", values));
    assert.equal(messages.length, 2);
    assert.equal(await page.isVisible("#searchClock"), false);
    assert.equal(await stepOneStatus(page), shownText("en", "deviceNotConfirmed"));
    await close();
  });

  test("home only once the unit answers: the line of the search does not promise a rejoin", async () => {
    await unit.configure({ sta_ips: [UNIT_AT_HOME] });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page, () => place({ unitNetwork: false, home: true }));
    await outcomeKnown(page);
    assert.equal((await messageOf(page, "#wifiLog"))[0], shownText("en", "connectedByName", { ip: UNIT_AT_HOME, name: UNIT_LOCAL_NAME }));
    assert.equal(await stepOneStatus(page), shownText("en", "deviceOnHome"));
    assert.equal(await page.isVisible("#searchClock"), false);
    await close();
  });
});

describe("where the unit stopped at home", () => {
  // An address on the home network where nothing answers, as a guest network that keeps its
  // devices apart leaves the unit's to this computer.
  const UNIT_KEPT_APART = "198.51.100.72";
  /** The step the record keeps for each row. */
  const recordSteps = (page) => page.locator("#record tbody tr").evaluateAll((rows) => rows.map((row) => row.cells[4].textContent));

  test("the unit reports a home address that does not answer on the computer's network: the warning, and the step in the record", async () => {
    await unit.configure({ sta_ips: [null, UNIT_KEPT_APART] });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page);
    await outcomeKnown(page);
    assert.equal((await messageOf(page, "#wifiLog"))[0], shownText("en", "connectedWithIp", { ip: UNIT_KEPT_APART }));
    assert.deepEqual(await recordSteps(page), [shownText("en", "stepJoined")]);

    place({ unitNetwork: true, home: true });
    const warning = shownText("en", "homeUnreachable", { ip: UNIT_KEPT_APART });
    await messageShown(page, "#wifiLog", warning);
    assert.equal(await page.locator("#wifiLog .callout.warn").count(), 1);
    assert.deepEqual(await notesOf(page), [], "the link and the close it promised once home do not work there");
    assert.deepEqual(await recordSteps(page), [shownText("en", "stepUnreachable")]);
    assert.equal(await page.isVisible("#ownOffer"), false, "no close for a unit that does not answer");
    assert.deepEqual(await seriousViolations(page), []);
    await sweep(page, "unreachable", ["en", "fi"]);
    await close();
  });

  test("the unit answers at its address but not to its name: the note, the address kept, and the step in the record", async () => {
    await unit.configure({ mdns_silent: true, sta_ips: [null, UNIT_AT_HOME] });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page);
    await outcomeKnown(page);
    await unit.takeMdnsLog();

    place({ unitNetwork: true, home: true });
    await page.waitForSelector("#ownOffer:not([hidden])", { timeout: 20000 });
    const note = shownText("en", "homeNoName", { ip: UNIT_AT_HOME, name: UNIT_LOCAL_NAME });
    await messageShown(page, "#wifiLog", note);
    const messages = await messageOf(page, "#wifiLog");
    assert.deepEqual(messages.slice(-2), [shownText("en", "answersAtHome", { ip: UNIT_AT_HOME }), note]);
    const asked = await unit.takeMdnsLog();
    assert.ok(asked.some((question) => question.name === UNIT_LOCAL_NAME && !question.answered), JSON.stringify(asked));
    assert.deepEqual(await recordRows(page), [[UNIT_ID, ANSWERED_ROW]], "the row keeps the address");
    assert.deepEqual(await recordSteps(page), [shownText("en", "stepNoName")]);
    assert.equal(await page.locator(UNIT_LINKS).getAttribute("href"), `http://${UNIT_AT_HOME}`);
    assert.deepEqual(await seriousViolations(page), []);
    await sweep(page, "no-name", ["en", "fi"]);
    await close();
  });
});

describe("a host on the home network answers to the unit's name with its id", () => {
  let impostor;
  // Everything the impostor received in the test, from the start.
  let atImpostor = [];

  before(async () => {
    execFileSync(NETNS_SCRIPT, ["impostor", NETNS, "up"]);
    impostor = await startFakeUnit(["--netns", `${NETNS}-other`, "--listen", RPC_AT_IMPOSTOR, "--mdns", IMPOSTOR_AT_HOME]);
  });

  after(() => {
    impostor?.stop();
    execFileSync(NETNS_SCRIPT, ["impostor", NETNS, "down"]);
  });

  beforeEach(async () => {
    // As able as such a host can be: the unit's id and claimed link-layer address, the home
    // network's name, a challenge for any call but the open one (so a password sent its way
    // would show as an Authorization in its log).
    await impostor.configure({ password: "not-the-label", open_device_info: true, sta_ips: [IMPOSTOR_AT_HOME] });
    atImpostor = [];
  });

  const impostorLog = async () => {
    atImpostor.push(...await impostor.takeLog());
    return atImpostor;
  };

  async function impostorAsked() {
    for (let tries = 0; tries < 300; tries++) {
      if ((await impostorLog()).length > 0) return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.fail("nothing reached the host that answers to the name");
  }

  /** Only the open device information went to the impostor: no Authorization, no password, no command. */
  async function impostorGotNothing(calls) {
    const log = await impostorLog();
    assert.ok(log.length > 0, "the impostor was asked");
    assert.deepEqual(log.filter((entry) => "authorization" in entry.headers || "auth" in JSON.parse(entry.body)), [],
      "no authorization reached the impostor");
    assert.deepEqual([...new Set(log.map((entry) => JSON.parse(entry.body).method))], ["Shelly.GetDeviceInfo"]);
    const withPassword = calls.filter((call) => "auth_pass" in call).map((call) => call.ip);
    assert.deepEqual(withPassword.filter((ip) => ![UNIT_ON_OWN_NETWORK, UNIT_AT_HOME].includes(ip)), [],
      "the password went only to the unit's own network and its confirmed address");
  }

  test("it alone answers: found at its address but not confirmed, no password, no link, no close, not recorded", async () => {
    await unit.configure({ password: LABEL_PASSWORD, open_device_info: true, mdns_silent: true, sta_ips: [UNIT_AT_HOME] });
    const { page, close, calls } = await openHere({ clock: true });
    await connectTo(page, UNIT_ON_OWN_NETWORK, LABEL_PASSWORD);
    await sendChange(page, () => place({ unitNetwork: false, home: true }));
    await impostorAsked();
    await page.clock.fastForward(PAST_THE_SEARCH);
    await outcomeKnown(page);
    await impostorGotNothing(calls);
    const messages = await messageOf(page, "#wifiLog");
    assert.deepEqual(messages.slice(0, 2), [
      shownText("en", "foundNotConfirmed", { ip: IMPOSTOR_AT_HOME, name: UNIT_LOCAL_NAME }),
      shownText("en", "notConfirmedWhy")]);
    assert.equal(await page.locator("#wifiLog a").count(), 0, "nothing linked");
    assert.equal(await page.isVisible("#ownOffer"), false);
    assert.deepEqual(await recordRows(page), [[UNIT_ID, NOT_CONFIRMED_ROW]]);
    const kept = await page.evaluate(() => sessionStorage.getItem("torvik-ats-setup"));
    assert.equal(kept.includes(IMPOSTOR_AT_HOME), false, kept);
    await sweep(page, "found-not-confirmed", ["en", "fi"]);

    await page.click("#lookBtn");
    const note = shownText("en", "foundAgainNotConfirmed", { unit: "Living Room ATS", ip: IMPOSTOR_AT_HOME, name: UNIT_LOCAL_NAME });
    await page.waitForFunction((text) => document.getElementById("lookNote").textContent === text, note, { timeout: 30000 });
    assert.deepEqual(await recordRows(page), [[UNIT_ID, NOT_CONFIRMED_ROW]]);
    assert.equal(await page.isVisible("#ownOffer"), false);
    await impostorGotNothing(calls);
    assert.deepEqual((await framesAtUnit()).filter((f) => f.local === RPC_AT_HOME), [], "the unit was never reached at home");
    await close();
  });

  test("both answer: the unit is confirmed at its own address and its network closed there; the other host gets nothing", async () => {
    await unit.configure({ password: LABEL_PASSWORD, open_device_info: true, mdns_silent: true, sta_ips: [UNIT_AT_HOME] });
    const { page, close, calls } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK, LABEL_PASSWORD);
    await sendChange(page, () => place({ unitNetwork: false, home: true }));
    // The search meets the other host first, and goes on once the unit answers as well.
    await impostorAsked();
    await unit.configure({ password: LABEL_PASSWORD, open_device_info: true, sta_ips: [UNIT_AT_HOME] });
    await outcomeKnown(page);
    const messages = await messageOf(page, "#wifiLog");
    assert.equal(messages[0], shownText("en", "connectedByName", { ip: UNIT_AT_HOME, name: UNIT_LOCAL_NAME }));
    assert.deepEqual(await page.locator(UNIT_LINKS).evaluateAll((links) => links.map((a) => a.getAttribute("href"))),
      [`http://${UNIT_AT_HOME}`], "the confirmed address only");
    assert.equal(await page.locator(NAME_LINKS).count(), 0, "never a link by the name");
    assert.deepEqual(await recordRows(page), [[UNIT_ID, ANSWERED_ROW]]);

    await page.waitForSelector("#ownOffer:not([hidden])");
    await framesAtUnit();
    await page.click("#closeOwnBtn");
    await page.waitForSelector("#record .own-closed");
    const sent = (await framesAtUnit()).filter((f) => f.authorized && f.method.startsWith("WiFi."));
    assert.deepEqual(sent.map((f) => [f.local, f.method, f.params]),
      [[RPC_AT_HOME, "WiFi.SetConfig", CLOSE_FRAME], [RPC_AT_HOME, "WiFi.GetConfig", {}]]);
    await impostorGotNothing(calls);
    await close();
  });

  test("the unit reports the address where the other host answers: Connected as it says, but no close offer", async () => {
    await unit.configure({ sta_ips: [null, IMPOSTOR_AT_HOME] });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page);
    await outcomeKnown(page);
    assert.equal((await messageOf(page, "#wifiLog"))[0], shownText("en", "connectedWithIp", { ip: IMPOSTOR_AT_HOME }));
    place({ unitNetwork: true, home: true });
    await impostorAsked();
    // Time for the page to ask this computer which host it reached there, and to offer the close.
    await page.waitForTimeout(4000);
    assert.equal(await page.isVisible("#ownOffer"), false, "a host with another link-layer address is not the unit");
    assert.deepEqual((await impostorLog()).map((entry) => JSON.parse(entry.body).method), ["Shelly.GetDeviceInfo"]);
    await close();
  });
});

describe("the next step after sending", () => {
  test("the join is refused, then the unit gets in: home, Connect to Wi-Fi says to rejoin; back on its network, Look again asks it there", async () => {
    const refused = { sta_ip: null, ssid: null, status: "disconnected" };
    const joinedHome = { sta_ip: UNIT_AT_HOME, ssid: SSID, status: "got ip" };
    // Refused for every poll: a poll the page gave up on may still reach the unit on a slow machine.
    await unit.configure({ wifi_statuses: [refused] });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page);
    await outcomeKnown(page);
    assert.match((await messageOf(page, "#wifiLog"))[0], withSeconds("notConfirmed"));
    assert.equal(await page.isVisible("#lookBtn"), true);

    // At home, the entries sent again cannot reach the unit: step 1's reason, no HTTP status.
    place({ unitNetwork: false, home: true });
    await page.click("#applyBtn");
    await page.waitForSelector("#wifiLog .callout.err", { timeout: 30000 });
    await outcomeKnown(page);
    assert.deepEqual(await messageOf(page, "#wifiLog"), [shownText("en", "notOnUnitNetwork")]);
    assert.equal(await page.isVisible("#lookBtn"), true, "Look again kept");
    assert.equal(await page.isVisible("#anotherBtn"), true, "Set up another ATS kept");

    // Back on the unit's network, which it got into meanwhile: Look again asks the unit there, not
    // by its name at home.
    place({ unitNetwork: true, home: false });
    await unit.configure({ wifi_statuses: [joinedHome] });
    await unit.takeMdnsLog();
    await framesAtUnit();
    await page.click("#lookBtn");
    await messageShown(page, "#wifiLog", shownText("en", "connectedWithIp", { ip: UNIT_AT_HOME }));
    assert.deepEqual(await recordRows(page), [[UNIT_ID, UNIT_AT_HOME]]);
    assert.deepEqual(await unit.takeMdnsLog(), [], "not searched for by its name");
    const asked = (await framesAtUnit()).map((f) => [f.local, f.method]);
    assert.deepEqual(asked, [[RPC_ON_OWN_NETWORK, "Shelly.GetDeviceInfo"], [RPC_ON_OWN_NETWORK, "WiFi.GetStatus"]]);
    assert.equal(await page.isVisible("#lookBtn"), false);
    await close();
  });

  test("while the unit is searched for at home, Connect cannot end the search", async () => {
    await unit.configure({ sta_ips: [UNIT_AT_HOME] });
    const { page, close } = await openHere();
    await connectTo(page, UNIT_ON_OWN_NETWORK);
    await sendChange(page, () => place({ unitNetwork: false, home: false }));
    await messageShown(page, "#wifiLog", shownText("en", "computerLeft", { ssid: SSID, name: UNIT_LOCAL_NAME }));
    assert.equal(await page.isDisabled("#detectBtn"), true);
    await page.focus("#ip");
    await page.keyboard.press("Enter");
    await page.waitForTimeout(1000);
    assert.equal(await page.isVisible("#wifiCard"), true);
    assert.deepEqual(await recordRows(page), [], "the search goes on: no row yet");
    assert.ok((await messageOf(page, "#wifiLog")).includes(shownText("en", "computerLeft", { ssid: SSID, name: UNIT_LOCAL_NAME })));
    await page.click("#anotherBtn");
    await close();
  });
});
