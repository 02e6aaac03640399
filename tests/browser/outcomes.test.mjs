// What step 2 tells while it runs and after: lines that no longer hold give way to the outcome,
// the waits and reasons stated as they were, an address reported by the unit believed only when
// it is the new one, and a link to the unit at its new address.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  applyWifi, closedPort, CONNECTED, connectTo, count, HOME, HOME_PASS, messageOf, NEXT_PORTAL, openPage, recordRows,
  startForFile,
} from "./harness.mjs";

const UNIT_A = "torvik-ats-aaaaaa";

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

const connect = (page, password = "") => connectTo(page, unit.address, password);

describe("lines that no longer hold", () => {
  /** Keeps every state of the progress area's messages, as each change left it. */
  const recordLog = (page) => page.evaluate(() => {
    window.logStates = [];
    const log = document.getElementById("wifiLog");
    new MutationObserver(() => {
      window.logStates.push([...log.querySelectorAll(".callout > span:last-child")].map((s) => s.textContent));
    }).observe(log, { childList: true, subtree: true, characterData: true });
  });
  const underWay = (line) => line.endsWith("...");

  const cases = [
    { name: "connected", config: { sta_ips: [null, "192.0.2.83"] },
      seen: ["Checking that this is still the ATS found in step 1...", "Setting Wi-Fi credentials...",
        "Waiting for the ATS to connect to your Wi-Fi..."],
      end: [CONNECTED("192.0.2.83"), NEXT_PORTAL] },
    { name: "renamed, then connected", config: { sta_ips: ["192.0.2.84"] }, rename: "Shed",
      seen: ["Checking that this is still the ATS found in step 1...", "Setting the name Shed...",
        "Setting Wi-Fi credentials...", "Waiting for the ATS to connect to your Wi-Fi..."],
      end: [CONNECTED("192.0.2.84"), NEXT_PORTAL] },
    { name: "not confirmed after the wait", config: { sta_ips: ["0.0.0.0"] },
      end: [/^Could not confirm the connection within \d+ seconds\./, /^The ATS could not join the network yet\./] },
    { name: "the change never answered, then connected", config: { hanging: ["WiFi.SetConfig"], sta_ips: ["192.0.2.85"] },
      end: [/^The ATS did not answer the Wi-Fi change\./, CONNECTED("192.0.2.85"), NEXT_PORTAL] },
    { name: "a refused name, then connected",
      config: { sta_ips: ["192.0.2.86"], unsupported: ["Sys.SetConfig"] }, rename: "Shed",
      end: [/^Could not set the name: .*No handler for Sys\.SetConfig/, CONNECTED("192.0.2.86"), NEXT_PORTAL] },
    { name: "a refused change", config: { unsupported: ["WiFi.SetConfig"] },
      end: ['Failed: {"code":404,"message":"No handler for WiFi.SetConfig"}'] },
  ];
  for (const c of cases) {
    test(`${c.name}: only the outcome and what still holds stay`, async () => {
      await unit.configure(c.config);
      const { page, close } = await openPage(browser, program.url);
      await connectTo(page, unit.address);
      if (c.rename) await page.fill("#unitName", c.rename);
      await recordLog(page);
      await applyWifi(page, HOME, HOME_PASS);

      const end = await messageOf(page, "#wifiLog");
      assert.equal(end.length, c.end.length, end.join("\n"));
      c.end.forEach((expected, index) => {
        if (typeof expected === "string") assert.equal(end[index], expected);
        else assert.match(end[index], expected);
      });
      const states = await page.evaluate(() => window.logStates);
      for (const lines of states) {
        assert.ok(lines.slice(0, -1).every((line) => !underWay(line)), `a line under way above another: ${lines.join(" | ")}`);
      }
      if (c.seen) {
        const shown = [...new Set(states.map((lines) => lines.at(-1)).filter((line) => line && underWay(line)))];
        assert.deepEqual(shown, c.seen);
      }
      await close();
    });
  }
});

describe("reasons that hold", () => {
  // Nothing answered at all, so nothing is known of the password: the message does not blame it,
  // whether one was typed or not.
  for (const password of ["", "label-pass"]) {
    test(`nothing answers at the address, password ${password ? "typed" : "empty"}: the password is not blamed`, async () => {
      const address = `127.0.0.1:${await closedPort()}`;
      const { page, close } = await openPage(browser, program.url);
      await connectTo(page, address, password);
      assert.deepEqual(await messageOf(page, "#devErr"),
        [`Cannot reach the ATS at ${address}. Make sure you are connected to the TORVIK-ATS Wi-Fi network.`]);
      await close();
    });
  }
});

describe("clearer outcomes", () => {
  test("after a success, a link opens the unit at its new address in a new tab", async () => {
    await unit.configure({ sta_ips: ["192.0.2.44"] });
    const { page, close } = await openPage(browser, program.url);
    await connect(page);
    await applyWifi(page, "Home", "secret-pass");
    const link = page.locator("#wifiLog .open-unit a");
    assert.equal(await link.innerText(), "Open the unit at http://192.0.2.44");
    assert.equal(await link.getAttribute("href"), "http://192.0.2.44");
    assert.equal(await link.getAttribute("target"), "_blank");
    assert.equal(await link.getAttribute("rel"), "noopener noreferrer");
    await close();
  });

  const unconfirmed = [
    { name: "most polls failed: the computer may have lost the unit's network", config: { failing: ["WiFi.GetStatus"] },
      advice: /may have lost the ATS's own network .* Check your router or the portal/ },
    { name: "the unit kept connecting: check the entries, 2.4 GHz only", config: { sta_ips: ["0.0.0.0"] },
      advice: /Check the network name and password; the ATS works with 2\.4\sGHz Wi-Fi networks only\./ },
  ];
  for (const c of unconfirmed) {
    test(c.name, async () => {
      await unit.configure(c.config);
      const { page, close } = await openPage(browser, program.url);
      await connect(page);
      await applyWifi(page, "Home", "secret-pass");
      const messages = await messageOf(page, "#wifiLog");
      assert.match(messages.at(-2), /^Could not confirm the connection within \d+ seconds\./);
      assert.match(messages.at(-1), c.advice);
      assert.equal(await page.locator("#wifiLog .callout.info").last().isVisible(), true);
      await close();
    });
  }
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
    assert.deepEqual(await recordRows(page, 4), [["Garage", UNIT_A, "HomeNet", "192.0.2.55"]]);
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
    assert.equal((await recordRows(page, 4))[0][0], "ATS Six");
    await close();
  });
});

describe("the look of an explanation", () => {
  test("what explains a warning is not drawn in the green of good news", async () => {
    await unit.configure({ sta_ips: ["0.0.0.0"] });
    const { page, close } = await openPage(browser, program.url);
    await connect(page);
    await applyWifi(page, HOME, HOME_PASS);
    const kinds = await page.locator("#wifiLog .callout").evaluateAll((nodes) => nodes.map((n) => n.className));
    assert.deepEqual(kinds, ["callout warn", "callout info"]);
    const colours = (selector) => page.locator(selector).evaluate((node) => {
      const style = getComputedStyle(node);
      return { color: style.color, background: style.backgroundColor };
    });
    // Step 1's own information, in the accent's green, against the explanation under the warning.
    const green = await colours(".card > .callout.info");
    const explanation = await colours("#wifiLog .callout.info");
    assert.notEqual(explanation.color, green.color);
    assert.notEqual(explanation.background, green.background);
    assert.equal(explanation.color, await page.evaluate(() => getComputedStyle(document.body).color), "the text's colour");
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
