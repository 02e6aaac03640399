// Starts the built program and the fake unit on loopback and drives Debian's Chromium.
import { spawn } from "node:child_process";
import { mkdtempSync, writeFileSync, readFileSync, readdirSync, existsSync, mkdirSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

// The fake unit's home network, and the page's words on the outcome every household flow reaches.
export const HOME = "HomeNet";
export const HOME_PASS = "secret-pass";
export const CONNECTED = (address) => `Connected! Your ATS is now on your home Wi-Fi with IP ${address}.`;
export const NEXT_PORTAL =
  "Next: visit portal.torvik.example and enter the serial number from your unit label to set up notifications.";

// The page's texts by language code, as the build puts them into the page.
const TEXTS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../cmd/installer/page/texts");
export const TEXTS = Object.fromEntries(readdirSync(TEXTS_DIR)
  .filter((file) => file.endsWith(".json"))
  .map((file) => [path.basename(file, ".json"), JSON.parse(readFileSync(path.join(TEXTS_DIR, file), "utf8"))]));

/**
 * The text `name` in the language `code` as the page shows it: placeholders filled from `values`,
 * bold marks and soft hyphens gone. A missing text fails the comparison, not the test's setup.
 */
export function filledText(code, name, values = {}) {
  return (TEXTS[code]?.[name] ?? `(no text ${name})`).replaceAll("**", "").replaceAll("\u00ad", "")
    .replace(/\{(\w+)\}/g, (match, key) => (key in values ? String(values[key]) : match));
}

const require = createRequire(import.meta.url);
export const AXE_PATH = require.resolve("axe-core/axe.min.js");

const INSTALLER = process.env.TORVIK_INSTALLER;
const FAKE_UNIT = process.env.TORVIK_FAKE_UNIT;
export const SCREENSHOT_DIR = process.env.TORVIK_SCREENSHOTS || path.join(tmpdir(), "torvik-screenshots");

const CHROMIUM_ARGS = [
  "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
  "--disable-sync", "--no-first-run", "--disable-quic",
];

function waitForLine(child, pattern, what) {
  return new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${seen}`)), 10000);
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = seen.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve(match);
      }
    });
    child.on("exit", (code) => reject(new Error(`${what} exited with ${code}: ${seen}`)));
  });
}

// The system bus the program would ask about joining Wi-Fi: none, unless a test gives its own.
const NO_SYSTEM_BUS = "unix:path=/nonexistent/torvik-bus";

/**
 * The program with a stub browser opener first on PATH; resolves once its banner names the port.
 * `env` adds to its environment (a private bus for joining Wi-Fi, say); the machine's own system
 * bus is never its.
 */
export async function startProgram(env = {}) {
  if (!INSTALLER || !FAKE_UNIT) throw new Error("TORVIK_INSTALLER and TORVIK_FAKE_UNIT must be set");
  const stubs = mkdtempSync(path.join(tmpdir(), "torvik-opener-"));
  writeFileSync(path.join(stubs, "xdg-open"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
  const child = spawn(INSTALLER, [], {
    env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: NO_SYSTEM_BUS, ...env, PATH: `${stubs}:${process.env.PATH}` },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const [, port] = await waitForLine(child, /Ready at: http:\/\/localhost:(\d+)\n  Press Ctrl\+C to quit\n\n/, "program");
  return {
    url: `http://localhost:${port}/`,
    stop() {
      child.kill("SIGKILL");
      rmSync(stubs, { recursive: true, force: true });
    },
  };
}

/**
 * The fake unit, with its command-line `args` (its network namespace, addresses, multicast DNS);
 * configure() replaces its whole configuration, takeLog() returns what it received and
 * takeMdnsLog() the multicast DNS questions it heard.
 */
export async function startFakeUnit(args = []) {
  const child = spawn(FAKE_UNIT, args, { stdio: ["ignore", "pipe", "inherit"] });
  const [, port] = await waitForLine(child, /PORT (\d+)\n/, "fake unit");
  const base = `http://127.0.0.1:${port}`;
  return {
    address: `127.0.0.1:${port}`,
    async configure(config = {}) {
      const response = await fetch(`${base}/_control/config`, { method: "POST", body: JSON.stringify(config) });
      if (!response.ok) throw new Error(await response.text());
      await this.takeLog();
    },
    async takeLog() {
      return (await fetch(`${base}/_control/log`)).json();
    },
    async takeMdnsLog() {
      return (await fetch(`${base}/_control/mdns_log`)).json();
    },
    stop() {
      child.kill("SIGKILL");
    },
  };
}

/** A port on 127.0.0.1 that nothing listens on. */
export async function closedPort() {
  const net = await import("node:net");
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
}

/** The program, the fake unit and the browser, started together; stopAll() ends all three. */
export async function startAll() {
  const [program, unit, browser] = await Promise.all([startProgram(), startFakeUnit(), launchBrowser()]);
  const stopAll = async () => {
    await browser.close();
    program.stop();
    unit.stop();
  };
  return { program, unit, browser, stopAll };
}

/**
 * The preamble of a suite: the program, the fake unit and the browser started before the file's
 * tests and ended after them; `use` receives { program, unit, browser } once they run.
 */
export function startForFile(use) {
  let stopAll;
  before(async () => {
    const started = await startAll();
    stopAll = started.stopAll;
    use(started);
  });
  after(() => stopAll?.());
}

/**
 * A fresh page at the program's address, with the relay calls it makes recorded and the alerts and
 * confirmations it shows collected. Alerts are accepted; confirmations get `confirmAnswer`.
 * `contextOptions` go to the browser context (permissions, locale, ...).
 */
export async function openPage(browser, programUrl, viewport = { width: 1280, height: 900 }, contextOptions = {}) {
  const context = await browser.newContext({ viewport, ...contextOptions });
  const page = await context.newPage();
  const opened = { page, calls: [], alerts: [], confirms: [], confirmAnswer: true, close: () => context.close() };
  page.on("request", (request) => {
    if (request.url().endsWith("/api/rpc")) opened.calls.push(JSON.parse(request.postData()));
  });
  page.on("dialog", async (dialog) => {
    if (dialog.type() === "confirm") {
      opened.confirms.push(dialog.message());
      await (opened.confirmAnswer ? dialog.accept() : dialog.dismiss());
    } else {
      opened.alerts.push(dialog.message());
      await dialog.accept();
    }
  });
  await page.goto(programUrl);
  return opened;
}

/**
 * The question the page asks in its own dialog, once it shows, as the user meets it:
 * { title, text, buttons, focused } (focused: the label of the choice that has the focus).
 */
export async function pageQuestion(page) {
  const dialog = page.getByRole("alertdialog");
  await dialog.waitFor();
  return {
    title: await page.locator("#askTitle").innerText(),
    text: await page.locator("#askText").innerText(),
    buttons: await dialog.getByRole("button").allInnerTexts(),
    focused: await page.evaluate(() => document.activeElement.textContent),
  };
}

/** Takes the open question's choice labelled `label` with the pointer and waits until it is gone. */
export async function answerQuestion(page, label) {
  const dialog = page.getByRole("alertdialog");
  const asked = await dialog.elementHandle();
  await dialog.getByRole("button", { name: label, exact: true }).click();
  await page.waitForFunction((node) => !node.isConnected, asked);
}

/** Serious and critical accessibility violations on the page as it is now. */
export async function seriousViolations(page) {
  // Evaluated, not added as a <script>: the page's policy refuses inline scripts it did not ship.
  await page.evaluate(readFileSync(AXE_PATH, "utf8"));
  const results = await page.evaluate(() => window.axe.run());
  return results.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

/** The whole page, or with `fullPage` false only what the window shows. */
export async function screenshot(page, name, { fullPage = true } = {}) {
  if (!existsSync(SCREENSHOT_DIR)) mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, name), fullPage });
}

/** The texts of the callouts in the element `selector`, without their icons. */
export const messageOf = (page, selector) =>
  page.locator(`${selector} .callout > span:last-child`).allInnerTexts();

/** Step 1: connects to the unit at `address` and waits until the page is done trying. */
export async function connectTo(page, address, password = "") {
  await page.fill("#ip", address);
  await page.fill("#devPass", password);
  await page.click("#detectBtn");
  await page.waitForFunction(() => !document.getElementById("detectBtn").disabled);
}

/** Step 2: sends the Wi-Fi entries and waits until the page is done (up to its 15 polls). */
export async function applyWifi(page, ssid, pass) {
  await page.fill("#staSsid", ssid);
  await page.fill("#staPass", pass);
  await page.click("#applyBtn");
  await page.waitForFunction(() => !document.getElementById("applyBtn").disabled, null, { timeout: 40000 });
}

// The calls each page holds now, by page: one route per page serves them all.
const holdsOf = new WeakMap();

/**
 * Holds the page's relay calls of `method` unanswered; other calls go on to the page's other
 * routes or the program. release() lets the held calls and every later one through.
 */
export async function holdCalls(page, method) {
  let holds = holdsOf.get(page);
  if (!holds) {
    holds = new Set();
    holdsOf.set(page, holds);
    // Routed once for the page's life: a route added and removed for each hold switches the
    // browser's interception on and off, and on a loaded machine a call made around a switch
    // went through unheld.
    await page.route("**/api/rpc", (route) => {
      const called = JSON.parse(route.request().postData()).method;
      const hold = [...holds].find((h) => h.method === called);
      if (hold) hold.held.push(route);
      else route.fallback();
    });
  }
  const hold = { method, held: [] };
  holds.add(hold);
  return {
    async release() {
      holds.delete(hold);
      for (const route of hold.held) await route.fallback();
    },
  };
}

/** How many of the recorded relay `calls` went to `method`. */
export const count = (calls, method) => calls.filter((c) => c.method === method).length;

/** The id of the element that has the focus ("" when it has none). */
export const focusedId = (page) => page.evaluate(() => document.activeElement.id);

/** Where the keyboard is: an element's id, a Show toggle by its field, else its tag. */
export const here = (page) => page.evaluate(() => {
  const at = document.activeElement;
  if (at.classList.contains("toggle")) return `toggle:${at.dataset.for}`;
  return at.id || at.tagName.toLowerCase();
});

/** The record's rows as shown, each a list of cell texts; with `columns`, only the first ones. */
export const recordRows = (page, columns = undefined) => page.locator("#record tbody tr").evaluateAll((rows, n) =>
  rows.map((row) => [...row.cells].slice(0, n ?? row.cells.length).map((c) => c.innerText)), columns);

/** Waits until the button with `id` can be pressed again (the action it started is done). */
export const waitEnabled = (page, id) =>
  page.waitForFunction((i) => !document.getElementById(i).disabled, id, { timeout: 60000 });

/** Waits until the page no longer scrolls (a smooth scroll has ended). */
export async function scrollSettled(page) {
  let last = null;
  for (let tries = 0; tries < 100; tries++) {
    const now = await page.evaluate(() => scrollY);
    if (now === last) return;
    last = now;
    await page.waitForTimeout(100);
  }
}
