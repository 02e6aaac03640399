// The two-step wizard in headless Chromium, against the real program and the fake unit.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  answerQuestion, applyWifi, connectTo, focusedId, messageOf, openPage, pageQuestion, screenshot, seriousViolations,
  startForFile, startFakeUnit,
} from "./harness.mjs";

const PASSWORD = "label-pass";
const NAME_WITH_MARKUP = '<b>Hall & "Main"</b><img src=x onerror=alert(1)>';

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

const text = (page, selector) => page.locator(selector).innerText();
const connect = (page, address = unit.address, password = "") => connectTo(page, address, password);

describe("first view", () => {
  test("shows step 1 with its fields and initial values, step 2 hidden", async () => {
    const { page, close } = await openPage(browser, program.url);
    assert.equal(await page.title(), "TORVIK ATS Setup");
    assert.equal(await text(page, "h1"), "TORVIK ATS Setup");
    assert.equal(await text(page, ".subtitle"), "Connect your ATS to your home Wi-Fi");
    assert.equal(await page.getAttribute("#logo", "alt"), "TORVIK");
    assert.equal(await page.inputValue("#ip"), "192.168.33.1");
    assert.equal(await page.getAttribute("#devPass", "type"), "password");
    assert.equal(await page.getAttribute("#devPass", "placeholder"), "Password on the unit label");
    assert.equal(await page.inputValue("#devPass"), "");
    assert.equal(await text(page, "#detectBtn"), "Connect");
    assert.equal(await page.getAttribute("#staSsid", "placeholder"), "Your home Wi-Fi name");
    assert.equal(await page.getAttribute("#staPass", "placeholder"), "Your home Wi-Fi password");
    assert.equal(await page.getAttribute("#staPass", "type"), "password");
    assert.equal(await page.locator("#applyLbl").textContent(), "Connect to Wi-Fi");
    for (const hidden of ["#devOk", "#devErr", "#wifiCard", "#wifiLog"]) {
      assert.equal(await page.isVisible(hidden), false, hidden);
    }
    assert.deepEqual(await page.locator("label[for]").allTextContents(), [
      "ATS IP Address", "Device Password (from label)", "Wi-Fi Network Name (SSID)", "Wi-Fi Password",
    ]);
    assert.match(await text(page, "section.card >> nth=0"),
      /Make sure your computer is connected to the TORVIK-ATS Wi-Fi network\. The Wi-Fi password and device password are both on the unit label inside your fuse box\./);
    assert.equal(await page.locator(".card > .callout.info > span:last-child").innerText(),
      "The default IP address is 192.168.33.1. The device password is the same as the Wi-Fi password on the label.");
    assert.equal(await text(page, ".help h2"), "Need help?");
    assert.deepEqual(await page.locator(".help p").allInnerTexts(), [
      "After connecting to your home Wi-Fi, claim your device at portal.torvik.example using the serial number on the unit label.",
      "If you have issues, contact your installer or visit portal.torvik.example for support.",
    ]);
    for (const link of await page.locator("footer a").all()) {
      assert.equal(await link.getAttribute("target"), "_blank");
      assert.equal(await link.getAttribute("rel"), "noopener noreferrer");
    }
    assert.equal(await text(page, "footer"), "www.torvik.example\u00a0\u00b7\u00a0Developed by TORVIK Engineering");
    await close();
  });

  test("looks right at desktop and phone widths and passes an accessibility audit", async () => {
    for (const [width, name] of [[1280, "first-view-1280.png"], [375, "first-view-375.png"]]) {
      const { page, close } = await openPage(browser, program.url, { width, height: 900 });
      await screenshot(page, name);
      assert.deepEqual(await seriousViolations(page), []);
      await close();
    }
  });

  test("stacks the fields on a narrow screen", async () => {
    const { page, close } = await openPage(browser, program.url, { width: 375, height: 800 });
    const ip = await page.locator("#ip").boundingBox();
    const pass = await page.locator("#devPass").boundingBox();
    assert.ok(pass.y > ip.y + ip.height, "the password field stands below the address field");
    await close();
  });
});

describe("step 1", () => {
  test("a blank address is told in the page, with Go back, and sends nothing", async () => {
    const { page, calls, alerts, close } = await openPage(browser, program.url);
    await page.fill("#ip", "   ");
    await page.click("#detectBtn");
    const told = { title: "No address", text: "Enter the ATS IP address.", buttons: ["Go back"], focused: "Go back" };
    assert.deepEqual(await pageQuestion(page), told);
    await answerQuestion(page, "Go back");
    await page.press("#ip", "Enter");
    assert.deepEqual(await pageQuestion(page), told);
    // Opened by Enter, answered by an Enter of its own.
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole("alertdialog").count(), 1);
    await page.keyboard.press("Enter");
    await page.getByRole("alertdialog").waitFor({ state: "detached" });
    assert.equal(await focusedId(page), "ip");
    assert.deepEqual(alerts, [], "no pop-up of the browser's own");
    assert.equal(calls.length, 0);
    await close();
  });

  test("Enter in the address field connects; an answer without result is read from itself", async () => {
    await unit.configure({ status: 200, body: JSON.stringify({ id: "ats-9", name: "" }) });
    const { page, calls, close } = await openPage(browser, program.url);
    await page.fill("#ip", ` ${unit.address} `);
    await page.press("#ip", "Enter");
    await page.waitForSelector("#devOk:not([hidden])");
    assert.deepEqual(calls, [{ ip: unit.address, method: "Shelly.GetDeviceInfo", params: {} }]);
    assert.deepEqual(await page.locator("#devOk .ds-label").allTextContents(), ["ID", "Status"]);
    assert.deepEqual(await page.locator("#devOk .ds-value").allTextContents(), ["ats-9", "Connected"]);
    await close();
  });

  test("a missing id shows an em dash", async () => {
    await unit.configure({ status: 200, body: JSON.stringify({ result: { name: "Garage" } }) });
    const { page, close } = await openPage(browser, program.url);
    await connect(page);
    assert.deepEqual(await page.locator("#devOk .ds-value").allTextContents(), ["Garage", "\u2014", "Connected"]);
    assert.equal(await page.isVisible("#wifiCard"), true);
    await close();
  });
});

describe("whole flow", () => {
  test("with a password: connects, sends the Wi-Fi settings and shows the unit's new address", async () => {
    await unit.configure({ password: PASSWORD, name: NAME_WITH_MARKUP, sta_ips: [null, "0.0.0.0", "192.0.2.44"] });
    const { page, calls, alerts, close } = await openPage(browser, program.url);
    await connect(page, unit.address, ` ${PASSWORD} `);

    assert.deepEqual(calls[0], {
      ip: unit.address, method: "Shelly.GetDeviceInfo", params: {}, auth_user: "admin", auth_pass: PASSWORD,
    });
    assert.deepEqual(await page.locator("#devOk .ds-label").allTextContents(), ["Name", "ID", "MAC address", "Status"]);
    assert.deepEqual(await page.locator("#devOk .ds-value").allTextContents(),
      [NAME_WITH_MARKUP, "torvik-ats-a1b2c3", "02:A1:B2:C3:D4:E5", "Connected"]);
    assert.equal(await page.locator("#devOk img, #devOk b").count(), 0, "the name is text, not markup");
    assert.equal(await page.isVisible("#wifiCard"), true);
    assert.equal(await page.isVisible("#devErr"), false);

    const callsBefore = calls.length;
    await page.click("#applyBtn");
    assert.deepEqual(await pageQuestion(page),
      { title: "No network name", text: "Enter your home Wi-Fi network name.", buttons: ["Go back"], focused: "Go back" });
    await answerQuestion(page, "Go back");
    assert.deepEqual(alerts, []);
    assert.equal(calls.length, callsBefore);

    await unit.takeLog();
    await page.fill("#staSsid", " Home <5G> & more ");
    await page.fill("#staPass", " p@ss word ");
    await page.click("#applyBtn");
    // Spaces at the ends of a value are asked about, one value at a time; the user takes them off.
    for (const title of ["Spaces around the network name", "Spaces around the Wi-Fi password"]) {
      await page.getByRole("alertdialog", { name: title }).getByRole("button", { name: "Without the spaces" }).click();
    }
    await page.waitForSelector("#applyBtn:disabled");
    assert.equal(await page.locator("#applyLbl .spinner").count(), 1);
    assert.equal(await page.locator("#applyLbl").innerText(), "Connecting...");
    await page.waitForFunction(() => !document.getElementById("applyBtn").disabled, null, { timeout: 30000 });

    const setConfig = calls.find((c) => c.method === "WiFi.SetConfig");
    assert.deepEqual(setConfig.params, { config: { sta: { ssid: "Home <5G> & more", pass: "p@ss word", enable: true } } });
    const frames = (await unit.takeLog()).map((entry) => entry.body).filter((body) => body.includes("SetConfig"));
    assert.ok(frames.includes(
      '{"id":1,"method":"WiFi.SetConfig","params":{"config":{"sta":{"enable":true,"pass":"p@ss word","ssid":"Home \\u003c5G\\u003e \\u0026 more"}}}}'));
    assert.equal(calls.filter((c) => c.method === "WiFi.GetStatus").length, 3);

    assert.deepEqual(await messageOf(page, "#wifiLog"), [
      "Connected! Your ATS is now on your home Wi-Fi with IP 192.0.2.44.",
      "Next: visit portal.torvik.example and enter the serial number from your unit label to set up notifications.",
    ]);
    assert.deepEqual(await page.locator("#wifiLog .callout").evaluateAll((nodes) => nodes.map((n) => n.className)),
      ["callout ok", "callout info"]);
    assert.equal(await page.locator("#applyLbl").textContent(), "Connect to Wi-Fi");
    assert.equal(await page.isEnabled("#applyBtn"), true);

    await screenshot(page, "finished-flow.png");
    assert.deepEqual(await seriousViolations(page), []);
    await close();
  });

  test("without a password: no credentials are sent", async () => {
    await unit.configure({ sta_ips: ["192.0.2.7"] });
    const { page, calls, close } = await openPage(browser, program.url);
    await connect(page);
    await applyWifi(page, "Home", "");
    assert.ok(calls.length >= 3);
    for (const call of calls) {
      assert.equal("auth_user" in call, false);
      assert.equal("auth_pass" in call, false);
    }
    assert.deepEqual(calls.find((c) => c.method === "WiFi.SetConfig").params,
      { config: { sta: { ssid: "Home", pass: "", enable: true } } });
    assert.equal((await messageOf(page, "#wifiLog"))[0], "Connected! Your ATS is now on your home Wi-Fi with IP 192.0.2.7.");
    await close();
  });

  test("a unit that never reports an address: the warning after 15 polls, the button enabled again", async () => {
    await unit.configure({ sta_ips: ["0.0.0.0"] });
    const { page, calls, close } = await openPage(browser, program.url);
    await connect(page);
    const started = Date.now();
    await applyWifi(page, "Home", "secret-pass");
    const seconds = (Date.now() - started) / 1000;
    assert.ok(seconds > 14 && seconds < 30, `took ${seconds} s`);
    assert.equal(calls.filter((c) => c.method === "WiFi.GetStatus").length, 15);
    // The warning states the wait as it was: the 15 polls' seconds plus their answers' time.
    const warning = await page.locator("#wifiLog .callout.warn > span:last-child").innerText();
    const stated = Number(warning.match(/^Could not confirm the connection within (\d+) seconds\./)?.[1]);
    assert.ok(stated >= 15 && stated <= seconds + 1, `stated ${stated} s, took ${seconds} s`);
    assert.equal(warning.replace(/\d+ seconds/, "15 seconds"),
      "Could not confirm the connection within 15 seconds. Check that the Wi-Fi name and password are correct, and that the ATS is within range of your router.");
    assert.equal(await page.locator("#wifiLog .callout.warn").count(), 1);
    assert.equal(await page.isEnabled("#applyBtn"), true);
    await close();
  });

  test("a unit out of reach when the change is sent: told why, without the relay's HTTP status", async () => {
    const gone = await startFakeUnit();
    const { page, calls, close } = await openPage(browser, program.url);
    await connect(page, gone.address);
    // The unit found in step 1 is now out of reach.
    gone.stop();
    await applyWifi(page, "Home", "secret-pass");
    assert.deepEqual(await messageOf(page, "#wifiLog"), [`Cannot reach the ATS at ${gone.address}. Make sure you are ` +
      "connected to the TORVIK-ATS Wi-Fi network."]);
    assert.equal(await page.locator("#wifiLog .callout.err").count(), 1);
    assert.equal(calls.filter((c) => c.method === "WiFi.GetStatus").length, 0);
    assert.equal(await page.locator("#applyLbl").textContent(), "Connect to Wi-Fi");
    await close();
  });

  test("a failure's own words are shown: an error frame and a wrong password", async () => {
    await unit.configure({ unsupported: ["WiFi.SetConfig"] });
    const { page, close } = await openPage(browser, program.url);
    await connect(page);
    await applyWifi(page, "Home", "secret-pass");
    assert.equal((await messageOf(page, "#wifiLog")).at(-1),
      'Failed: {"code":404,"message":"No handler for WiFi.SetConfig"}');

    await unit.configure({ password: PASSWORD, open_device_info: true });
    await connect(page, unit.address, PASSWORD);
    // The password given in step 1 no longer opens the unit.
    await unit.configure({ password: "changed-pass", open_device_info: true });
    await applyWifi(page, "Home", "secret-pass");
    assert.equal((await messageOf(page, "#wifiLog")).at(-1), "Failed: The device password is not correct.");
    await close();
  });

  test("a new detect hides the earlier results and keeps step 2 shown", async () => {
    await unit.configure({ delay_ms: 1500 });
    const { page, close } = await openPage(browser, program.url);
    await connect(page);
    assert.equal(await page.isVisible("#wifiCard"), true);
    await page.click("#detectBtn");
    assert.equal(await text(page, "#detectBtn"), "Connecting...");
    assert.equal(await page.isDisabled("#detectBtn"), true);
    assert.equal(await page.isVisible("#wifiCard"), true);
    assert.equal(await page.isVisible("#devOk"), false);
    await page.waitForSelector("#wifiCard:not([hidden])");
    await close();
  });
});
