// Step 1: why it failed, in one table beside the page's own, which step 1 lets through, the
// addresses as people paste them, and a second Connect that keeps step 2 for the same unit.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  applyWifi, closedPort, CONNECTED, connectTo, here, holdCalls, HOME, HOME_PASS, messageOf, NEXT_PORTAL,
  openPage, startForFile, waitEnabled,
} from "./harness.mjs";

const PAGE_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../cmd/installer/page");
const PASSWORD = "label-pass";

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

const methods = (calls) => calls.map((c) => c.method);

/** The reasons of the page's own table of step 1's failures (DETECTION_FAILURES), as written. */
function pageFailureReasons() {
  const sources = readdirSync(PAGE_DIR, { recursive: true })
    .filter((name) => /\.m?js$/.test(name))
    .map((name) => readFileSync(path.join(PAGE_DIR, name), "utf8"));
  const table = sources.map((text) => text.match(/DETECTION_FAILURES = \{([^}]*)\}/)).find(Boolean);
  assert.ok(table, "the page's table of step 1's failures");
  return [...table[1].matchAll(/(\w+):/g)].map((match) => match[1]);
}

const NO_ADDRESS = / is not a valid address\. Enter only the ATS's IP address, such as 192\.168\.33\.1, or its host name/;

// Why step 1 failed: for each reason of the page's table, the cases that lead to it. A case
// gives the unit's configuration, the address typed (the unit's unless given), the password, the
// relay calls made and the error shown (the whole text, a pattern, or the text for the address).
const FAILURES = {
  unreachable: [
    { name: "an unreachable unit shows the fixed error, keeps step 2 hidden and restores the button",
      address: async () => `127.0.0.1:${await closedPort()}`, password: "x", calls: ["Shelly.GetDeviceInfo"],
      error: (address) => `Cannot reach the ATS at ${address}. Make sure you are connected to the TORVIK-ATS Wi-Fi network.`,
      bold: ["TORVIK-ATS"] },
  ],
  needPassword: [
    { name: "no password for a protected unit", config: { password: PASSWORD, open_device_info: true }, password: "",
      calls: ["Shelly.GetDeviceInfo"],
      error: /^This ATS is protected by a password\. Enter the device password from the unit label\.$/ },
    { name: "a unit that refuses even its device information without the password", config: { password: PASSWORD },
      password: "", calls: ["Shelly.GetDeviceInfo"], error: /^This ATS is protected by a password\./ },
  ],
  wrongPassword: [
    { name: "a wrong password", config: { password: PASSWORD, open_device_info: true }, password: "wrong",
      calls: ["Shelly.GetDeviceInfo", "WiFi.GetConfig"],
      error: /^The ATS at 127\.0\.0\.1:\d+ answered, but the device password is not correct\. Enter the device password from the unit label\.$/ },
    { name: "a wrong device password for a unit that refuses its device information too",
      config: { password: PASSWORD }, password: "wrong", calls: ["Shelly.GetDeviceInfo"],
      error: /answered, but the device password is not correct\./ },
    { name: "a refused password answered with a JSON body",
      config: { answers: { "WiFi.GetConfig": { status: 401, body: '{"code":401,"message":"Unauthorized"}' } }, name: "Hall",
        password: PASSWORD, open_device_info: true },
      password: PASSWORD, calls: ["Shelly.GetDeviceInfo", "WiFi.GetConfig"],
      error: /answered, but the device password is not correct\./ },
  ],
  // Nothing is sent for these, so nothing can be reached: not "Cannot reach".
  invalidAddress: ["127.0.0.1:80/rpc?x=1", "admin@127.0.0.1", "127.0.0.1 80", "a\\b", "192.168.33.1:99999", "[::1", "%zz"]
    .map((typed) => ({ name: `"${typed}" is told to be no valid address, nothing is sent`, address: typed, password: "",
      calls: [], error: NO_ADDRESS, never: /Cannot reach/ })),
  // Needs the computer off the unit's network: in home_network.netns.mjs, "step 1: where the computer is".
  notOnUnitNetwork: [],
  // Needs a unit set up before in the same tab: in next_step.test.mjs, "still on the network of a
  // unit set up before".
  setUpBefore: [],
};

describe("why step 1 failed", () => {
  test("the table holds each reason the page gives", () => {
    assert.deepEqual(Object.keys(FAILURES), pageFailureReasons());
  });

  for (const [reason, cases] of Object.entries(FAILURES)) {
    for (const c of cases) {
      test(`${reason}: ${c.name}`, async () => {
        await unit.configure(c.config ?? {});
        const { page, calls, close } = await openPage(browser, program.url);
        const address = typeof c.address === "function" ? await c.address() : c.address ?? unit.address;
        await connectTo(page, address, c.password);
        assert.deepEqual(methods(calls), c.calls);
        assert.equal(await page.isVisible("#wifiCard"), false);
        assert.equal(await page.isVisible("#devOk"), false);
        assert.equal(await page.isVisible("#devErr"), true);
        const shown = await messageOf(page, "#devErr");
        if (c.error instanceof RegExp) assert.match(shown[0], c.error);
        else assert.deepEqual(shown, [typeof c.error === "function" ? c.error(address) : c.error]);
        if (c.never) assert.doesNotMatch(shown[0], c.never);
        if (c.bold) assert.deepEqual(await page.locator("#devErr .callout b").allInnerTexts(), c.bold);
        assert.equal(await page.evaluate(() => document.activeElement.closest("#devErr") !== null), true,
          "focus on the error");
        assert.equal(await page.locator("#detectBtn").innerText(), "Connect");
        await close();
      });
    }
  }
});

describe("the device password checked in step 1", () => {
  const cases = [
    { name: "the right password", config: { password: PASSWORD, open_device_info: true }, password: PASSWORD,
      calls: ["Shelly.GetDeviceInfo", "WiFi.GetConfig"] },
    { name: "an unprotected unit", config: {}, password: "",
      calls: ["Shelly.GetDeviceInfo"] },
    { name: "a unit without WiFi.GetConfig", config: { password: PASSWORD, open_device_info: true, unsupported: ["WiFi.GetConfig"] },
      password: PASSWORD, calls: ["Shelly.GetDeviceInfo", "WiFi.GetConfig"] },
  ];
  for (const c of cases) {
    test(`${c.name} opens step 2`, async () => {
      await unit.configure(c.config);
      const { page, calls, close } = await openPage(browser, program.url);
      await connectTo(page, unit.address, c.password);
      assert.deepEqual(methods(calls), c.calls);
      assert.equal(await page.isVisible("#wifiCard"), true);
      assert.equal(await page.isVisible("#devErr"), false);
      await close();
    });
  }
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
});

describe("a second Connect", () => {
  /** Counts, from now on, every time step 2 is hidden. */
  const countHidings = (page) => page.evaluate(() => {
    window.stepTwoHidden = 0;
    const card = document.getElementById("wifiCard");
    new MutationObserver(() => {
      if (card.hidden) window.stepTwoHidden++;
    }).observe(card, { attributes: true, attributeFilter: ["hidden"] });
  });

  const cases = [
    { name: "the same unit: step 2 stays as it was, the name being typed kept",
      again: { sta_ips: ["192.0.2.87"] }, hidden: 0, log: [CONNECTED("192.0.2.87"), NEXT_PORTAL], unitName: "Shed",
      another: true, focus: "staSsid" },
    { name: "another unit at the address: step 2 stays shown, afresh for it",
      again: { id: "torvik-ats-bbbbbb", name: "Barn" }, hidden: 0, log: [], unitName: "Barn", another: false,
      focus: "staSsid" },
    { name: "no unit answers: step 2 closes once, as it has no unit", gone: true, hidden: 1 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await unit.configure({ sta_ips: ["192.0.2.87"] });
      const { page, close } = await openPage(browser, program.url);
      await connectTo(page, unit.address);
      await applyWifi(page, HOME, HOME_PASS);
      await page.fill("#unitName", "Shed");
      await countHidings(page);
      if (c.again) await unit.configure(c.again);
      const hold = await holdCalls(page, "Shelly.GetDeviceInfo");
      if (c.gone) await page.fill("#ip", `127.0.0.1:${await closedPort()}`);
      await page.click("#detectBtn");
      await page.waitForFunction(() => document.getElementById("devStatus").textContent !== "");
      assert.equal(await page.isVisible("#wifiCard"), true, "step 2 shown while the unit is looked for");
      assert.equal(await page.isDisabled("#applyBtn"), true);
      await hold.release();
      await waitEnabled(page, "detectBtn");

      assert.equal(await page.evaluate(() => window.stepTwoHidden), c.hidden);
      if (c.gone) {
        assert.equal(await page.isVisible("#wifiCard"), false);
        assert.match((await messageOf(page, "#devErr"))[0], /^Cannot reach the ATS at /);
      } else {
        assert.deepEqual(await messageOf(page, "#wifiLog"), c.log);
        assert.equal(await page.inputValue("#unitName"), c.unitName);
        assert.equal(await page.inputValue("#staSsid"), HOME, "the home network stays");
        assert.equal(await page.isVisible("#anotherBtn"), c.another);
        assert.equal((await page.getAttribute("#applyBtn", "class")).includes("quiet"), c.another);
        assert.equal(await here(page), c.focus);
      }
      await close();
    });
  }
});
