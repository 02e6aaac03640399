// The installer's next step after the Wi-Fi change: a unit that is slow to be let in is waited
// for while it says so, an outcome not confirmed makes the action that mends it the bright one
// and says it, a unit no longer reached is told why without an HTTP status, and a unit set up
// before that refuses the next unit's password is named.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  applyWifi, connectTo, CONNECTED, count, HOME, HOME_PASS, messageOf, openPage, recordRows, screenshot, startForFile,
  waitEnabled,
} from "./harness.mjs";

const UNIT_A = "torvik-ats-aaaaaa";

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

/** Screenshots of the page as it is, at 320 and 1280 px, in English and Finnish. */
async function shots(page, state) {
  for (const code of ["en", "fi"]) {
    await page.selectOption("#language", code);
    for (const width of [320, 1280]) {
      await page.setViewportSize({ width, height: 900 });
      await screenshot(page, `next-step-${state}-${code}-${width}.png`);
    }
  }
  await page.selectOption("#language", "en");
  await page.setViewportSize({ width: 1280, height: 900 });
}

const isQuiet = (page, id) => page.evaluate((i) => document.getElementById(i).classList.contains("quiet"), id);

describe("a unit still being let in", () => {
  test("it says connecting for longer than the 15 polls: the polls go on, and it is Connected", async () => {
    const connecting = { sta_ip: null, ssid: null, status: "connecting" };
    await unit.configure({
      wifi_statuses: [...Array(20).fill(connecting), { sta_ip: "192.0.2.91", ssid: HOME, status: "got ip" }],
    });
    const { page, calls, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await page.fill("#staSsid", HOME);
    await page.fill("#staPass", HOME_PASS);
    await page.click("#applyBtn");
    await page.waitForFunction(() => document.querySelector("#wifiLog").innerText.includes("still connecting"), null,
      { timeout: 40000 });
    assert.deepEqual(await messageOf(page, "#wifiLog"), [`The ATS is still connecting to ${HOME}; a router can take half ` +
      "a minute to let a device in. Waiting up to 60 seconds in all..."]);
    // The outcome, either way, then the button back: up to the minute a connecting unit is given.
    await page.waitForSelector("#wifiLog .callout.ok, #wifiLog .callout.warn", { timeout: 90000 });
    await waitEnabled(page, "applyBtn");
    assert.equal((await messageOf(page, "#wifiLog"))[0], CONNECTED("192.0.2.91"));
    assert.equal(count(calls, "WiFi.GetStatus"), 21);
    assert.deepEqual(await recordRows(page, 4), [["Living Room ATS", "torvik-ats-a1b2c3", HOME, "192.0.2.91"]]);
    await close();
  });
});

describe("after an outcome not confirmed", () => {
  test("the join was refused: Connect to Wi-Fi is the bright button, and the words say to press it", async () => {
    await unit.configure({ sta_ips: ["0.0.0.0"] });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await applyWifi(page, HOME, "a-wrong-pass");
    const messages = await messageOf(page, "#wifiLog");
    assert.match(messages[0], new RegExp("^Could not confirm the connection within \\d+ seconds\\. Check that the " +
      "Wi-Fi name and password are correct, and that the ATS is within range of your router\\.$"));
    assert.match(messages.at(-1), /To try again, correct the network name or password above and press Connect to Wi-Fi\.$/);
    assert.equal(await isQuiet(page, "applyBtn"), false);
    assert.equal(await page.isVisible("#anotherBtn"), true);
    assert.equal(await isQuiet(page, "anotherBtn"), true);
    await shots(page, "refused-join");
    await close();
  });

  test("the unit no longer answers when the entries are sent again: told why, no HTTP status, both buttons kept", async () => {
    await unit.configure({ sta_ips: ["0.0.0.0"] });
    const { page, calls, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await applyWifi(page, HOME, "a-wrong-pass");
    await unit.configure({ never_answer: true });
    await page.fill("#staPass", HOME_PASS);
    await page.click("#applyBtn");
    await page.waitForSelector("#wifiLog .callout.err", { timeout: 30000 });
    await waitEnabled(page, "applyBtn");
    const messages = await messageOf(page, "#wifiLog");
    assert.deepEqual(messages, [`Cannot reach the ATS at ${unit.address}. Make sure you are connected to the TORVIK-ATS ` +
      "Wi-Fi network."]);
    assert.ok(messages.every((m) => !/HTTP \d/.test(m)));
    await shots(page, "not-reached");
    assert.equal(count(calls, "WiFi.SetConfig"), 1, "nothing sent the second time");
    assert.equal(await page.isVisible("#anotherBtn"), true);
    assert.equal(await isQuiet(page, "applyBtn"), false);
    await close();
  });
});

describe("still on the network of a unit set up before", () => {
  test("it refuses the next unit's password: the page names it instead of blaming the password", async () => {
    await unit.configure({ id: UNIT_A, name: "Kitchen", password: "label-a", open_device_info: true, sta_ips: ["192.0.2.92"] });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address, "label-a");
    await applyWifi(page, HOME, HOME_PASS);
    assert.equal((await messageOf(page, "#wifiLog"))[0], CONNECTED("192.0.2.92"));
    await page.click("#anotherBtn");
    await connectTo(page, unit.address, "label-b");
    assert.deepEqual(await messageOf(page, "#devErr"), [
      "This is Kitchen, which you just set up; this computer is still on its network. Join the next unit's " +
      "TORVIK-ATS network in your computer's Wi-Fi list, then press Connect again."]);
    await shots(page, "set-up-before");
    // Without a password, the same.
    await connectTo(page, unit.address, "");
    assert.match((await messageOf(page, "#devErr"))[0], /^This is Kitchen, which you just set up;/);
    await close();
  });
});
