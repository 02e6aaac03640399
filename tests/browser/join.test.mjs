// "Join TORVIK-ATS for me" in step 1: offered only where the program can join and the computer is
// not known to be on the unit's network; the password checked in the page before anything is
// sent; every way a join can end worded, with the manual path; and a join through the real
// program and a fake NetworkManager on a bus of the test's own, after which step 1 goes on by
// itself, the change is sent and the computer is taken off the unit's network again.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  CONNECTED, HOME, HOME_PASS, applyWifi, connectTo, launchBrowser, messageOf, openPage, recordRows, screenshot,
  seriousViolations, startFakeUnit, startProgram,
} from "./harness.mjs";
import { problemsInLanguages } from "./layout.mjs";
import { startFakeNetworkManager } from "./wifi_fake.mjs";

const TEXTS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../cmd/installer/page/texts");
const LANGUAGES = ["da", "de", "en", "es", "fi", "fr", "it", "nb", "nl", "pl", "pt", "sv"];
const SHOT_LANGUAGES = ["en", "fi"];
const TEXTS = Object.fromEntries(SHOT_LANGUAGES.map((code) =>
  [code, JSON.parse(readFileSync(path.join(TEXTS_DIR, `${code}.json`), "utf8"))]));

/** A text of the table as the page shows it: placeholders filled, without its bold marks. */
function shown(name, values = {}, code = "en") {
  const all = { network: "TORVIK-ATS", limit: 30, ...values };
  return TEXTS[code][name].replaceAll("**", "").replace(/\{(\w+)\}/g, (match, key) => (key in all ? all[key] : match));
}

// The label's password: the unit's device password and its network's Wi-Fi password.
const LABEL_PASS = "sw0rdfish-TA-1";
const UNIT_AT_HOME = "192.0.2.91";
const NOT_JOINING = {
  available: true, network: "TORVIK-ATS", limitSeconds: 30, joining: false, joined: false, lastJoin: null,
};

let program, unit, browser;

before(async () => {
  [program, unit, browser] = await Promise.all([startProgram(), startFakeUnit(), launchBrowser()]);
});

after(async () => {
  await browser?.close();
  program?.stop();
  unit?.stop();
});

/**
 * The program's Wi-Fi answers stubbed: GET /api/wifi says `wifi` until a join was asked for, then
 * `during` while `hold` is set, then how the join ended, `ended`; a join is answered `joinAnswer`,
 * a leave `leaveAnswer`. `seen` counts the joins and leaves that reached the stubs.
 */
async function stubWifi(page, {
  wifi = NOT_JOINING, ended = { joined: true }, joinAnswer = { status: 202, body: { joining: true } },
  leaveAnswer = { status: 200, body: { left: true } }, network = null,
} = {}) {
  const seen = { joins: [], leaves: 0, hold: false, leaveAnswer };
  const fulfil = (route, status, body) =>
    route.fulfill({ status, contentType: "application/json", body: JSON.stringify(body) });
  await page.route("**/api/wifi", (route) => {
    if (wifi === null) return fulfil(route, 404, { error: "not found" });
    if (seen.joins.length === 0) return fulfil(route, 200, wifi);
    if (seen.hold) return fulfil(route, 200, { ...wifi, joining: true });
    return fulfil(route, 200, { ...wifi, lastJoin: ended, joined: ended.joined === true });
  });
  await page.route("**/api/wifi/join", (route) => {
    seen.joins.push(route.request().postDataJSON());
    return fulfil(route, joinAnswer.status, joinAnswer.body);
  });
  await page.route("**/api/wifi/leave", (route) => {
    seen.leaves++;
    return fulfil(route, seen.leaveAnswer.status, seen.leaveAnswer.body);
  });
  if (network !== null) await page.route("**/api/network", (route) => fulfil(route, 200, { addresses: network }));
  return seen;
}

/** A fresh page of `at`, its Wi-Fi answers stubbed first when `stubs` are given. */
async function openWith(at, stubs, viewport) {
  const opened = await openPage(browser, "about:blank", viewport);
  const seen = stubs ? await stubWifi(opened.page, stubs) : null;
  const asked = opened.page.waitForResponse((response) => response.url().endsWith("/api/wifi"));
  await opened.page.goto(at.url);
  await asked;
  return { ...opened, seen };
}

const isQuiet = (page, selector) => page.$eval(selector, (button) => button.classList.contains("quiet"));

const offerShown = (page) => page.waitForFunction(() => !document.getElementById("joinOffer").hidden);

/** Whether the offer shows once the page has settled on it. */
async function offerAfterSettling(page) {
  await page.waitForTimeout(1000);
  return page.isVisible("#joinBtn");
}

async function pressJoin(page, password) {
  await page.fill("#devPass", password);
  await page.click("#joinBtn");
}

const joinEnded = (page) => page.waitForFunction(() => document.querySelector("#joinErr .callout") ||
  !document.getElementById("wifiCard").hidden, null, { timeout: 60000 });

describe("where it is offered", () => {
  test("not where the program cannot join, or has no such answer, or the computer is on the unit's network", async () => {
    const cases = [
      ["the program without a bus to ask", undefined],
      ["the program's answer: not available", { wifi: { available: false, reason: "no_adapter", error: "no adapter" } }],
      ["an older program, without the answer", { wifi: null }],
      ["on the unit's network already, joined by hand",
        { network: [{ address: "192.168.33.20", prefix: 24, interface: "wlan0" }] }],
    ];
    for (const [what, stubs] of cases) {
      const { page, close } = await openWith(program, stubs);
      assert.equal(await offerAfterSettling(page), false, what);
      assert.equal(await page.isVisible("#detectBtn"), true, what);
      assert.equal(await isQuiet(page, "#detectBtn"), false, what);
      await close();
    }
  });

  test("where it can, with the computer on another network: the button beside the manual words", async () => {
    const { page, close } = await openWith(program,
      { network: [{ address: "203.0.113.5", prefix: 24, interface: "wlan0" }] });
    await offerShown(page);
    assert.equal(await page.innerText("#joinBtn"), "Join TORVIK-ATS for me");
    assert.equal(await page.innerText("#joinOffer p"), shown("joinOfferText"));
    // One bright next step: joining; Connect stays there, quiet, for a computer joined by hand.
    assert.deepEqual([await isQuiet(page, "#joinBtn"), await isQuiet(page, "#detectBtn")], [false, true]);
    await close();
  });
});

describe("the password, checked in the page", () => {
  test("empty or not a Wi-Fi password: told why, nothing sent", async () => {
    const cases = [
      ["", "joinPassMissing"],
      ["   ", "joinPassMissing"],
      ["seven77", "joinPassInvalid"],
      ["x".repeat(64), "joinPassInvalid"],
      ["a".repeat(65), "joinPassInvalid"],
      ["pässwörd-TA-1", "joinPassInvalid"],
      ["tab\there-TA-1", "joinPassInvalid"],
    ];
    const { page, seen, close } = await openWith(program, { ended: { joined: false, reason: "wrong_password" } });
    await offerShown(page);
    await page.fill("#ip", unit.address);
    for (const [password, textName] of cases) {
      await pressJoin(page, password);
      await page.waitForFunction((t) => document.querySelector("#joinErr .callout")?.textContent === t, shown(textName));
      assert.deepEqual(await messageOf(page, "#joinErr"), [shown(textName)], JSON.stringify(password));
    }
    assert.deepEqual(seen.joins, []);
    // Wi-Fi's longest passphrase and a raw key go to the program as typed.
    for (const password of ["~".repeat(63), "0123456789abcdefABCDEF".repeat(3).slice(0, 64)]) {
      await pressJoin(page, password);
      await page.waitForFunction((n) => document.querySelectorAll("#joinErr .callout").length > 1, null);
      assert.deepEqual(seen.joins.at(-1), { password });
      assert.equal((await messageOf(page, "#joinErr"))[0], shown("joinWrongPassword"));
    }
    await close();
  });
});

describe("how a join ends", () => {
  test("every reason the program gives has its words, and the manual path", async () => {
    const detail = "Access <denied> & \"refused\"";
    const cases = [
      [{ ended: { joined: false, reason: "unavailable" } }, "joinUnavailable"],
      [{ ended: { joined: false, reason: "no_adapter" } }, "joinNoAdapter"],
      [{ ended: { joined: false, reason: "wifi_off" } }, "joinWifiOff"],
      [{ ended: { joined: false, reason: "wrong_password" } }, "joinWrongPassword"],
      [{ ended: { joined: false, reason: "not_in_range" } }, "joinNotInRange"],
      [{ ended: { joined: false, reason: "several_units" } }, "joinSeveralUnits"],
      [{ ended: { joined: false, reason: "system_refused", detail } }, "joinSystemRefused", detail],
      [{ ended: { joined: false, reason: "timed_out" } }, "joinTimedOut"],
      [{ joinAnswer: { status: 409, body: { joined: false, reason: "busy" } } }, "joinBusy"],
      [{ joinAnswer: { status: 400, body: { joined: false, reason: "invalid_password" } } }, "joinPassInvalid"],
      [{ ended: { joined: false, reason: "a-reason-yet-unknown" } }, "joinSystemRefused"],
    ];
    for (const [stubs, textName, said] of cases) {
      const { page, seen, close } = await openWith(program, stubs);
      await offerShown(page);
      await pressJoin(page, LABEL_PASS);
      await joinEnded(page);
      const manual = textName === "joinPassInvalid" ? [] : [shown("joinByHand")];
      const system = said ? [shown("joinSystemSaid", { detail: said })] : [];
      assert.deepEqual(await messageOf(page, "#joinErr"), [shown(textName), ...system, ...manual], textName);
      assert.deepEqual(seen.joins, [{ password: LABEL_PASS }]);
      assert.equal(await page.isVisible("#wifiCard"), false);
      // Never echoed: the password is in its field only.
      assert.equal((await page.innerText("body")).includes(LABEL_PASS), false);
      await close();
    }
  });

  test("while it runs: told with its limit and the seconds passed; nothing else starts", async () => {
    const { page, seen, close } = await openWith(program, {});
    await offerShown(page);
    seen.hold = true;
    await pressJoin(page, LABEL_PASS);
    await page.waitForFunction(() => /\d/.test(document.getElementById("joinClock").textContent));
    assert.deepEqual(await messageOf(page, "#joinStatus"), [shown("joiningNetwork")]);
    assert.match(await page.innerText("#joinClock"), /^\d+\u00a0s of at most 30\u00a0s\.$/);
    assert.equal(await page.innerText("#joinBtn"), "Joining TORVIK-ATS...");
    assert.equal(await page.isDisabled("#joinBtn"), true);
    assert.equal(await page.isDisabled("#detectBtn"), true);
    seen.hold = false;
    await close();
  });
});

describe("joined by the program, then off the unit's network after the change", () => {
  test("leaving fails: the page says how to go home by hand; the next unit's step 1 tries again, and says so", async () => {
    const { page, seen, close } = await openWith(program, {
      leaveAnswer: { status: 502, body: { left: false, reason: "system_refused", error: "refused" } },
    });
    await unit.configure({ sta_ips: [UNIT_AT_HOME] });
    await offerShown(page);
    await page.fill("#ip", unit.address);
    await pressJoin(page, LABEL_PASS);
    await page.waitForSelector("#wifiCard:not([hidden])", { timeout: 60000 });
    await applyWifi(page, HOME, HOME_PASS);
    assert.equal(seen.leaves, 1);
    const messages = await messageOf(page, "#wifiLog");
    assert.ok(messages.includes(shown("leaveFailed")), messages.join("\n"));
    await page.click("#anotherBtn");
    await page.waitForFunction((t) => document.getElementById("nextNote").textContent === t, shown("leaveFailedNextUnit"));
    assert.equal(seen.leaves, 2);
    // The next unit, joined and sent its change: left this time, and nothing more to leave after.
    seen.leaveAnswer = { status: 200, body: { left: true } };
    await page.fill("#ip", unit.address);
    await pressJoin(page, LABEL_PASS);
    await page.waitForSelector("#wifiCard:not([hidden])", { timeout: 60000 });
    await applyWifi(page, HOME, HOME_PASS);
    assert.ok((await messageOf(page, "#wifiLog")).includes(shown("leftUnitNetwork")));
    assert.equal(seen.leaves, 3);
    await page.click("#anotherBtn");
    await page.waitForFunction((t) => document.getElementById("nextNote").textContent === t, shown("nextUnitReminder"));
    assert.equal(seen.leaves, 3, "nothing left to leave");
    await close();
  });

  test("joined by hand, nothing is left; joined by the program before a reload, it is left all the same", async () => {
    const cases = [["by hand", false, 0, []], ["before a reload", true, 1, [shown("leftUnitNetwork")]]];
    await unit.configure({ sta_ips: [UNIT_AT_HOME] });
    for (const [what, joined, leaves, lines] of cases) {
      const { page, seen, close } = await openWith(program, { wifi: { ...NOT_JOINING, joined } });
      await offerShown(page);
      await connectTo(page, unit.address);
      await applyWifi(page, HOME, HOME_PASS);
      const messages = await messageOf(page, "#wifiLog");
      assert.deepEqual(messages.filter((m) => m.startsWith("This computer")), lines, what);
      assert.ok(messages.includes(CONNECTED(UNIT_AT_HOME)), messages.join("\n"));
      assert.equal(seen.leaves, leaves, what);
      await close();
    }
  });

  test("through the real program and a fake NetworkManager: joined, connected, sent, and left", async () => {
    const manager = await startFakeNetworkManager({ outcome: "activate" });
    const joining = await startProgram(manager.env);
    try {
      await unit.configure({ sta_ips: [UNIT_AT_HOME] });
      const { page, calls, close } = await openWith(joining);
      await offerShown(page);
      await page.fill("#ip", unit.address);
      await pressJoin(page, LABEL_PASS);
      // Step 1 goes on by itself, as if Connect was pressed.
      await page.waitForSelector("#wifiCard:not([hidden])", { timeout: 60000 });
      assert.equal(calls[0].method, "Shelly.GetDeviceInfo");
      assert.equal(calls[0].ip, unit.address);
      assert.match(manager.output(), /AddAndActivateConnection2 .*"ssid": "TORVIK-ATS"/);
      assert.equal(await page.isVisible("#joinOffer"), false);
      await applyWifi(page, HOME, HOME_PASS);
      const messages = await messageOf(page, "#wifiLog");
      assert.ok(messages.includes(shown("leftUnitNetwork")), messages.join("\n"));
      assert.ok(messages.includes(CONNECTED(UNIT_AT_HOME)), messages.join("\n"));
      assert.match(manager.output(), /DeactivateConnection /);
      assert.deepEqual(await recordRows(page, 4), [["Living Room ATS", "torvik-ats-a1b2c3", HOME, UNIT_AT_HOME]]);
      // The password is kept nowhere: not in the tab's storage, not on the page.
      const stored = await page.evaluate(() => JSON.stringify({ ...sessionStorage }));
      assert.equal(stored.includes(LABEL_PASS), false);
      assert.equal((await page.innerText("body")).includes(LABEL_PASS), false);
      await close();
    } finally {
      joining.stop();
      manager.stop();
    }
  });

  test("through the real program: a refused password, a join that never ends, no Wi-Fi: words or no offer", async () => {
    const cases = [
      ["the network refuses the password", { outcome: "wrong_password" }, {}, "joinWrongPassword"],
      ["the activation never completes", { outcome: "never" }, { TORVIK_TEST_JOIN_LIMIT_SECONDS: "3" }, "joinTimedOut"],
      ["no Wi-Fi device", { wifi: false }, {}, null],
      ["Wi-Fi switched off", { radio: false }, {}, null],
    ];
    for (const [what, parameters, env, textName] of cases) {
      const manager = await startFakeNetworkManager(parameters);
      const joining = await startProgram({ ...manager.env, ...env });
      try {
        const { page, calls, close } = await openWith(joining);
        if (textName === null) {
          assert.equal(await offerAfterSettling(page), false, what);
        } else {
          await offerShown(page);
          await page.fill("#ip", unit.address);
          await pressJoin(page, "not-the-label-pass");
          await joinEnded(page);
          const messages = await messageOf(page, "#joinErr");
          assert.equal(messages[0], shown(textName, { limit: env.TORVIK_TEST_JOIN_LIMIT_SECONDS ?? 30 }), what);
          assert.equal(messages.at(-1), shown("joinByHand"), what);
          assert.deepEqual(calls, [], "Connect was not pressed for the user");
        }
        await close();
      } finally {
        joining.stop();
        manager.stop();
      }
    }
  });
});

describe("how the new states look", () => {
  test("offered, joining, refused and a password that cannot be one, in every language, shown at 320, 375 and 1280 px in English and Finnish", async () => {
    const states = [
      ["offered", async () => {}],
      ["joining", async (page, seen) => {
        seen.hold = true;
        await pressJoin(page, LABEL_PASS);
        await page.waitForSelector("#joinStatus .callout");
      }],
      ["refused", async (page) => {
        await pressJoin(page, LABEL_PASS);
        await joinEnded(page);
      }],
      ["invalid-password", async (page) => {
        await pressJoin(page, "short");
        await page.waitForSelector("#joinErr .callout");
      }],
    ];
    for (const [name, reach] of states) {
      const { page, seen, close } = await openWith(program, { ended: { joined: false, reason: "wrong_password" } });
      await offerShown(page);
      await reach(page, seen);
      const violations = [];
      // Nothing clipped or out of its card in any language; shots and accessibility in two.
      const problems = await problemsInLanguages(page, name, LANGUAGES, [320, 375, 1280], async (code, width) => {
        if (!SHOT_LANGUAGES.includes(code)) return;
        assert.equal(await page.innerText("#joinOffer p"), shown("joinOfferText", {}, code));
        await screenshot(page, `join-${name}-${code}-${width}.png`);
        violations.push(...(await seriousViolations(page)).map((found) => `${name} ${code} ${width}: ${found}`));
      });
      assert.deepEqual(problems, []);
      assert.deepEqual(violations, []);
      await close();
    }
  });
});
