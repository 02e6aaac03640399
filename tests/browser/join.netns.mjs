// "Join TORVIK-ATS for me" end to end, in the namespaces of tests/netns/netns.sh: a fake
// NetworkManager on a bus of the test's own, whose activation of the unit's network moves the
// computer's namespace from the home network onto the unit's, and whose deactivation moves it
// back. The computer starts at home; the installer types the label's password and presses the
// button; step 1 connects by itself; the change is sent; the program takes the computer off the
// unit's network; the page finds the unit at home by its name and confirms it there.
//
// Run it through netns.sh (root needed, as on CI; without it the suite fails, it does not skip):
//   tests/netns/netns.sh run join-browser -- node --test tests/browser/join.netns.mjs
// Its name keeps it out of the loopback suites (they are *.test.mjs).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, messageOf, openPage, screenshot, startFakeUnit, startProgram } from "./harness.mjs";
import { startFakeNetworkManager } from "./wifi_fake.mjs";

const NETNS = process.env.TORVIK_NETNS;
const UNIT_NETNS = process.env.TORVIK_NETNS_UNIT;
const NETNS_SCRIPT = process.env.TORVIK_NETNS_SCRIPT;

const TEXTS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../cmd/installer/page/texts");
const TEXTS = JSON.parse(readFileSync(path.join(TEXTS_DIR, "en.json"), "utf8"));

const UNIT_ID = "torvik-ats-a1b2c3";
const UNIT_LOCAL_NAME = `${UNIT_ID}.local`;
const UNIT_ON_OWN_NETWORK = "192.0.2.1";
const UNIT_AT_HOME = "198.51.100.71";
const RPC_AT_HOME = `${UNIT_AT_HOME}:80`;
const RPC_ON_OWN_NETWORK = `${UNIT_ON_OWN_NETWORK}:80`;
const SSID = "HomeNet";
const WIFI_PASSWORD = "home-pass-1";
const LABEL_PASSWORD = "label-pass-TA-1";

/** A text of the table as the page shows it: placeholders filled, without its bold marks. */
function shown(name, values = {}) {
  const all = { network: "TORVIK-ATS", ...values };
  return TEXTS[name].replaceAll("**", "").replace(/\{(\w+)\}/g, (match, key) => (key in all ? all[key] : match));
}

// "netns.sh computer NAME ACTION NETWORK" as a shell command, for the fake's activation to run.
const moveCommand = (action, network) => `${NETNS_SCRIPT} computer ${NETNS} ${action} ${network}`;

/** Puts the computer on the unit's network or at home only; a move already made is no fault. */
function placeComputer(network) {
  const other = network === "unit" ? "home" : "unit";
  for (const [action, on] of [["leave", other], ["join", network]]) {
    try {
      execFileSync(NETNS_SCRIPT, ["computer", NETNS, action, on], { stdio: "ignore" });
    } catch {
      // Already there.
    }
  }
}

let unit, browser, manager, program;

before(async () => {
  assert.ok(NETNS && UNIT_NETNS && NETNS_SCRIPT,
    "run this suite through tests/netns/netns.sh run join-browser -- node --test join.netns.mjs");
  manager = await startFakeNetworkManager({
    outcome: "activate",
    onJoin: `${moveCommand("leave", "home")} && ${moveCommand("join", "unit")}`,
    onLeave: `${moveCommand("leave", "unit")} && ${moveCommand("join", "home")}`,
  });
  [program, unit, browser] = await Promise.all([
    startProgram(manager.env),
    startFakeUnit(["--netns", UNIT_NETNS, "--listen", RPC_ON_OWN_NETWORK, "--listen", RPC_AT_HOME, "--mdns", UNIT_AT_HOME]),
    launchBrowser(),
  ]);
});

after(async () => {
  await browser?.close();
  program?.stop();
  unit?.stop();
  manager?.stop();
  // As netns.sh left it: on the unit's network only.
  placeComputer("unit");
});

async function openHere() {
  const opened = await openPage(browser, "about:blank", { width: 1280, height: 900 }, { locale: "en-US" });
  const asked = opened.page.waitForResponse((response) => response.url().endsWith("/api/wifi"));
  await opened.page.goto(program.url);
  await asked;
  return opened;
}

/** The addresses the program reads for this computer now. */
async function computerAddresses(page) {
  return page.evaluate(async () => (await (await fetch("/api/network")).json()).addresses.map((a) => a.address));
}

describe("joining the unit's network through the program", () => {
  test("a computer on the unit's network already, joined by hand: nothing new is offered", async () => {
    placeComputer("unit");
    const { page, close } = await openHere();
    // Offered for the default address, a network this computer is not on here...
    await page.waitForSelector("#joinOffer:not([hidden])");
    // ...but not for the unit's, which it is on.
    await page.fill("#ip", UNIT_ON_OWN_NETWORK);
    await page.dispatchEvent("#ip", "change");
    await page.waitForSelector("#joinOffer", { state: "hidden" });
    await close();
  });

  test("from home: joined, connected, sent, taken home, the unit found there by its name and confirmed", async () => {
    placeComputer("home");
    await unit.configure({ password: LABEL_PASSWORD, open_device_info: true, sta_ips: [UNIT_AT_HOME] });
    const { page, close } = await openHere();
    await page.waitForSelector("#joinOffer:not([hidden])");
    await page.fill("#ip", UNIT_ON_OWN_NETWORK);
    await page.dispatchEvent("#ip", "change");
    await screenshot(page, "join-netns-offered-en-1280.png");
    await page.fill("#devPass", LABEL_PASSWORD);
    await page.click("#joinBtn");
    // Step 1 goes on by itself, through the unit's own network the program joined.
    await page.waitForSelector("#wifiCard:not([hidden])", { timeout: 60000 });
    assert.match(manager.output(), /AddAndActivateConnection2 .*"ssid": "TORVIK-ATS"/);
    assert.ok((await computerAddresses(page)).every((address) => address.startsWith("192.0.2.")));
    const reached = (await unit.takeLog()).map((entry) => entry.local);
    assert.ok(reached.length > 0 && reached.every((local) => local === RPC_ON_OWN_NETWORK), reached.join(" "));

    await page.fill("#staSsid", SSID);
    await page.fill("#staPass", WIFI_PASSWORD);
    await page.click("#applyBtn");
    await page.waitForFunction(() => !document.getElementById("applyBtn").disabled, null, { timeout: 150000 });
    const messages = await messageOf(page, "#wifiLog");
    assert.ok(messages.includes(shown("leftUnitNetwork")), messages.join("\n"));
    assert.equal(messages.find((m) => m.startsWith("Connected!")),
      shown("connectedByName", { ip: UNIT_AT_HOME, name: UNIT_LOCAL_NAME }), messages.join("\n"));
    assert.match(manager.output(), /DeactivateConnection /);
    assert.ok((await computerAddresses(page)).every((address) => address.startsWith("198.51.100.")));
    const rows = await page.locator("#record tbody tr").evaluateAll((found) =>
      found.map((row) => [row.cells[1].textContent, row.cells[2].textContent, row.cells[3].textContent]));
    assert.equal(rows.length, 1);
    assert.deepEqual(rows[0].slice(0, 2), [UNIT_ID, SSID]);
    assert.ok(rows[0][2].startsWith(UNIT_AT_HOME), rows[0][2]);
    await screenshot(page, "join-netns-home-en-1280.png");
    // The label's password is kept nowhere but its field.
    const stored = await page.evaluate(() => JSON.stringify({ ...sessionStorage }));
    assert.equal(stored.includes(LABEL_PASSWORD), false);
    await close();
  });
});
