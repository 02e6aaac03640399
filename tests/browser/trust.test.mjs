// What an installer doing several units must be able to trust: the Wi-Fi change goes only to the
// unit shown, the record survives a reload, waits and reasons are told as they were, pasted
// addresses work, and the keyboard does what it should.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { applyWifi, connectTo, messageOf, openPage, screenshot, startAll } from "./harness.mjs";

// The unit addresses that the relay's tests judge too.
const ADDRESS_CASES = new URL("../cases/unit_addresses.json", import.meta.url);
const CLIPBOARD = { permissions: ["clipboard-read", "clipboard-write"] };
const UNIT_A = "torvik-ats-aaaaaa";
const UNIT_B = "torvik-ats-bbbbbb";

let program, unit, browser, stopAll;

before(async () => {
  ({ program, unit, browser, stopAll } = await startAll());
});

after(() => stopAll?.());

const count = (calls, method) => calls.filter((c) => c.method === method).length;
const focusedId = (page) => page.evaluate(() => document.activeElement.id);
const recordRows = (page) => page.locator("#record tbody tr").evaluateAll((rows) =>
  rows.map((row) => [...row.cells].slice(0, 4).map((c) => c.innerText)));

/** Answers, without the program, any call the page makes to the real default address. */
async function guardDefaultAddress(page) {
  const stray = [];
  await page.route("**/api/rpc", (route) => {
    const call = JSON.parse(route.request().postData());
    if (call.ip.startsWith("192.168.33.1")) {
      stray.push(call);
      return route.fulfill({ status: 502, contentType: "application/json", body: '{"error":"guarded"}\n' });
    }
    return route.continue();
  });
  return stray;
}

describe("the right unit", () => {
  const cases = [
    { name: "another unit joined at the same address after step 2 opened", finishFirst: false },
    { name: "Connect to Wi-Fi pressed again for a unit already done, another unit now at its address", finishFirst: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await unit.configure({ id: UNIT_A, name: "Garage", sta_ips: ["192.0.2.41"] });
      const { page, calls, close } = await openPage(browser, program.url);
      await connectTo(page, unit.address);
      if (c.finishFirst) {
        await applyWifi(page, "HomeNet", "secret-pass");
        assert.deepEqual(await recordRows(page), [["Garage", UNIT_A, "HomeNet", "192.0.2.41"]]);
        // Done: the next unit is the bright button, the same unit again the quiet one.
        assert.equal(await page.getAttribute("#applyBtn", "class"), "full quiet");
        assert.equal(await page.getAttribute("#anotherBtn", "class"), "full");
      }
      // The computer is now on another unit's network: it answers at the same address.
      await unit.configure({ id: UNIT_B, name: "Barn", sta_ips: ["192.0.2.42"] });
      const setConfigsBefore = count(calls, "WiFi.SetConfig");
      await page.fill("#unitName", "Renamed");
      await page.fill("#staSsid", "HomeNet");
      await page.fill("#staPass", "secret-pass");
      await page.click("#applyBtn");
      await page.waitForSelector("#wifiCard", { state: "hidden" });

      assert.equal(count(calls, "WiFi.SetConfig"), setConfigsBefore, "nothing sent to the other unit");
      assert.equal(count(calls, "Sys.SetConfig"), 0, "the other unit not renamed");
      assert.match((await messageOf(page, "#nextNote"))[0],
        new RegExp(`^Another ATS answered at this address \\(ID ${UNIT_B}\\), not the one found before, so the Wi-Fi settings were not sent\\.`));
      assert.equal(await page.locator("#nextNote .callout.warn").count(), 1);
      assert.equal(await focusedId(page), "devPass");
      assert.equal(await page.inputValue("#ip"), unit.address, "the address is kept");
      assert.deepEqual(await recordRows(page), c.finishFirst ? [["Garage", UNIT_A, "HomeNet", "192.0.2.41"]] : []);

      // Step 1 again, for the unit that is there now.
      await connectTo(page, unit.address);
      await applyWifi(page, "HomeNet", "secret-pass");
      const rows = await recordRows(page);
      assert.deepEqual(rows.at(-1), ["Barn", UNIT_B, "HomeNet", "192.0.2.42"]);
      await close();
    });
  }
});

describe("nothing lost on a reload", () => {
  /** Collects the browser's leave-page questions and lets the page go. */
  function leaveQuestions(page) {
    const asked = [];
    page.on("dialog", (dialog) => {
      if (dialog.type() === "beforeunload") asked.push(dialog.type());
    });
    return asked;
  }

  test("a reload in the middle of a change keeps the record and lists the unit as not confirmed", async () => {
    await unit.configure({ id: UNIT_A, name: "Garage", sta_ips: ["192.0.2.43"] });
    const opened = await openPage(browser, program.url, undefined, CLIPBOARD);
    const { page } = opened;
    const asked = leaveQuestions(page);
    await connectTo(page, unit.address);
    await applyWifi(page, "HomeNet", "secret-pass");
    await page.click("#anotherBtn");

    await unit.configure({ id: UNIT_B, name: "Barn", hanging: ["WiFi.SetConfig"] });
    await connectTo(page, unit.address);
    await page.fill("#staSsid", "HomeNet");
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await page.waitForFunction(() => document.getElementById("applyBtn").disabled);
    await page.reload();
    assert.equal(asked.length, 1, "asked before leaving a change under way");
    assert.deepEqual(await recordRows(page), [
      ["Garage", UNIT_A, "HomeNet", "192.0.2.43"],
      ["Barn", UNIT_B, "HomeNet", "not confirmed"],
    ]);
    assert.equal((await messageOf(page, "#nextNote"))[0],
      "The page was left while the Wi-Fi settings were being sent to Barn; it is listed below as not confirmed.");
    assert.equal(await page.isVisible("#wifiCard"), false);
    await screenshot(page, "reloaded-mid-change-1280.png");

    // Back and Forward show it too; once copied, leaving asks nothing.
    await page.goto("about:blank");
    await page.goBack();
    await page.waitForSelector("#recordCard:not([hidden])");
    assert.equal((await recordRows(page)).length, 2);
    await page.click("#copyBtn");
    await page.waitForFunction(() => document.getElementById("copyNote").textContent !== "");
    const before = asked.length;
    await page.reload();
    assert.equal(asked.length, before, "nothing to lose, nothing asked");
    assert.equal((await recordRows(page)).length, 2);
    await opened.close();
  });

  test("a page with nothing done keeps nothing", async () => {
    const { page, close } = await openPage(browser, program.url);
    await page.reload();
    assert.equal(await page.evaluate(() => sessionStorage.length), 0);
    assert.equal(await page.isVisible("#recordCard"), false);
    await close();
  });
});

describe("honest waits and reasons", () => {
  test("slow answers: the warning states the wait that really happened", async () => {
    await unit.configure({ sta_ips: ["0.0.0.0"], delay_ms: 1500 });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await page.fill("#staSsid", "HomeNet");
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await page.waitForFunction(() => document.querySelector("#wifiLog").innerText.includes("Waiting for the ATS"));
    const started = Date.now();
    await page.waitForFunction(() => !document.getElementById("applyBtn").disabled, null, { timeout: 60000 });
    const waited = (Date.now() - started) / 1000;
    const warning = (await messageOf(page, "#wifiLog")).find((m) => m.startsWith("Could not confirm"));
    const stated = Number(warning.match(/within (\d+) seconds/)[1]);
    assert.ok(stated > 20, `a wait of ${stated} s, not the 15 of the attempts' count`);
    assert.ok(Math.abs(stated - waited) <= 3, `stated ${stated} s, waited ${waited} s`);
    await close();
  });

  test("a Wi-Fi change never answered is sent, outcome unknown: the polls follow and the unit is recorded", async () => {
    await unit.configure({ id: UNIT_A, name: "Garage", hanging: ["WiFi.SetConfig"], sta_ips: ["192.0.2.55"] });
    const { page, calls, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await applyWifi(page, "HomeNet", "secret-pass");
    const messages = await messageOf(page, "#wifiLog");
    assert.match(messages[0], /^The ATS did not answer the Wi-Fi change\. It may have taken the settings/);
    assert.equal(await page.locator("#wifiLog .callout").nth(0).getAttribute("class"), "callout warn");
    assert.match(messages.join("\n"), /Connected! Your ATS is now on your home Wi-Fi with IP 192\.0\.2\.55\./);
    assert.ok(count(calls, "WiFi.GetStatus") >= 1);
    assert.equal(await page.locator("#wifiLog .callout.err").count(), 0, "not a failure");
    assert.deepEqual(await recordRows(page), [["Garage", UNIT_A, "HomeNet", "192.0.2.55"]]);
    assert.equal(await page.isVisible("#anotherBtn"), true);
    await close();
  });

  test("a refused name: the unit's reason is shown and the field shows the name it kept", async () => {
    await unit.configure({
      name: "ATS Six", sta_ips: ["192.0.2.56"],
      answers: { "Sys.SetConfig": { status: 400, body: '{"id":1,"src":"x","error":{"code":-103,"message":"Invalid name"}}' } },
    });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await page.fill("#unitName", "Garage");
    await applyWifi(page, "HomeNet", "secret-pass");
    assert.equal((await messageOf(page, "#wifiLog"))[0],
      'Could not set the name: {"code":-103,"message":"Invalid name"}. The Wi-Fi settings are sent all the same.');
    assert.equal(await page.inputValue("#unitName"), "ATS Six");
    assert.equal((await recordRows(page))[0][0], "ATS Six");
    await close();
  });
});

describe("addresses as people paste them", () => {
  const accepted = (address) => [
    `http://${address}/`, `https://${address}`, `${address}/`, ` ${address.replace(":", " : ")} `, `HTTP://${address}//`,
  ];
  test("a scheme, a trailing slash and spaces around the colon are dropped before sending", async () => {
    await unit.configure({});
    const { page, calls, close } = await openPage(browser, program.url);
    for (const typed of accepted(unit.address)) {
      calls.length = 0;
      await connectTo(page, typed);
      assert.deepEqual(calls.map((c) => c.ip), [unit.address], typed);
      assert.equal(await page.isVisible("#wifiCard"), true, typed);
      assert.equal(await page.inputValue("#ip"), unit.address, "the field shows what was used");
    }
    await close();
  });

  const refused = ["127.0.0.1:80/rpc?x=1", "admin@127.0.0.1", "127.0.0.1 80", "a\\b", "192.168.33.1:99999", "[::1", "%zz"];
  for (const typed of refused) {
    test(`"${typed}" is told to be no valid address, nothing is sent`, async () => {
      const { page, calls, close } = await openPage(browser, program.url);
      await connectTo(page, typed);
      assert.equal(calls.length, 0);
      const [message] = await messageOf(page, "#devErr");
      assert.match(message, / is not a valid address\. Enter only the ATS's IP address, such as 192\.168\.33\.1, or its host name/);
      assert.doesNotMatch(message, /Cannot reach/);
      await close();
    });
  }

  test("the page judges every address of the table shared with the relay as the relay does", async () => {
    const { cases } = JSON.parse(readFileSync(ADDRESS_CASES, "utf8"));
    const { page, close } = await openPage(browser, program.url);
    const judged = await page.evaluate((all) => all.map(({ ip }) => validAddress(ip)), cases);
    cases.forEach(({ ip, valid }, index) => assert.equal(judged[index], valid, JSON.stringify(ip).slice(0, 60)));
    await close();
  });
});

describe("keyboard", () => {
  test("Enter in a password field submits its step; Escape closes the network list", async () => {
    await unit.configure({ sta_ips: ["192.0.2.57"], scan_results: [{ ssid: "HomeNet", auth: 3, rssi: -50 }] });
    const { page, calls, close } = await openPage(browser, program.url);
    await page.fill("#ip", unit.address);
    await page.focus("#devPass");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#wifiCard:not([hidden])");
    await page.click("#scanBtn");
    await page.waitForSelector("#networks:not([hidden])");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#networks"), false);
    assert.equal(await focusedId(page), "staSsid");
    await page.fill("#staSsid", "HomeNet");
    await page.fill("#staPass", "secret-pass");
    await page.focus("#staPass");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.getElementById("applyBtn").disabled && document.querySelector("#wifiLog .callout.ok"),
      null, { timeout: 40000 });
    assert.equal(count(calls, "WiFi.SetConfig"), 1);
    await close();
  });

  test("a double click on Set up another ATS does not also press Connect", async () => {
    await unit.configure({ sta_ips: ["192.0.2.58"] });
    const { page, close } = await openPage(browser, program.url, { width: 375, height: 700 });
    const stray = await guardDefaultAddress(page);
    await connectTo(page, unit.address);
    await applyWifi(page, "HomeNet", "secret-pass");
    await page.dblclick("#anotherBtn");
    await page.waitForTimeout(500);
    assert.deepEqual(stray, []);
    assert.equal(await page.isEnabled("#detectBtn"), true);
    assert.equal(await page.isVisible("#devErr"), false);
    await close();
  });
});
