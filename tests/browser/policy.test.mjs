// The page under its own content security policy in Chromium: the whole flow runs without a
// single violation or console error, what the policy exists for is refused, and a page from
// another origin cannot frame it.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { applyWifi, connectTo, messageOf, startForFile } from "./harness.mjs";

const PASSWORD = "label-pass";
const CLIPBOARD = { permissions: ["clipboard-read", "clipboard-write"] };
const SCAN = [
  { ssid: "HomeNet", bssid: "aa:bb:cc:00:00:01", auth: 3, channel: 6, rssi: -50 },
  { ssid: "Cafe <Free>", bssid: "aa:bb:cc:00:00:02", auth: 0, channel: 3, rssi: -80 },
];
const UNIT = {
  password: PASSWORD, open_device_info: true, scan_results: SCAN, sta_ips: [null, "0.0.0.0", "192.0.2.44"],
  name: '<b>Hall</b><img src=x onerror=alert(1)><style>*{color:red}</style>',
};

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

/**
 * A fresh page at `url` whose policy violations (as the document reports them) and console errors
 * are collected from before its first script runs.
 */
async function openWatched(url, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  const watched = { violations: [], errors: [], dialogs: [], close: () => context.close() };
  await context.exposeFunction("reportPolicyViolation", (text) => watched.violations.push(text));
  await context.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      window.reportPolicyViolation(`${event.effectiveDirective} blocked ${event.blockedURI || "inline"}` +
        ` at ${event.sourceFile}:${event.lineNumber}`);
    });
  });
  const page = await context.newPage();
  page.on("console", (message) => {
    if (message.type() === "error") watched.errors.push(message.text());
  });
  page.on("pageerror", (error) => watched.errors.push(error.message));
  page.on("dialog", async (dialog) => {
    watched.dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  watched.page = page;
  if (url) await page.goto(url);
  return watched;
}

// The whole flow, one named step at a time; a step may add more checks of its own.
const FLOW = [
  ["detection and password check", async (page) => {
    await connectTo(page, unit.address, PASSWORD);
    assert.equal(await page.isVisible("#wifiCard"), true);
  }],
  ["scan", async (page) => {
    await page.click("#scanBtn");
    await page.waitForSelector("#networks:not([hidden])");
    await page.locator("#networks button").first().click();
    assert.equal(await page.inputValue("#staSsid"), "HomeNet");
  }],
  ["renaming and Wi-Fi change with polls", async (page) => {
    await page.fill("#unitName", "Garage <b>");
    await applyWifi(page, "HomeNet", "secret-pass");
    assert.match((await messageOf(page, "#wifiLog")).join("\n"), /Connected! .* IP 192\.0\.2\.44\./);
  }],
  ["the record copied", async (page) => {
    await page.click("#copyBtn");
    await page.waitForFunction(() => document.getElementById("copyNote").textContent !== "");
    assert.match(await page.evaluate(() => navigator.clipboard.readText()), /Garage <b>\t/);
  }],
  ["another unit", async (page) => {
    await page.click("#anotherBtn");
    await page.waitForFunction(() => document.activeElement.id === "devPass");
    await connectTo(page, unit.address, PASSWORD);
  }],
  ["a change of language", async (page) => {
    await page.selectOption("#language", "fi");
    assert.equal(await page.getAttribute("html", "lang"), "fi");
  }],
];

async function settle(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100))));
}

describe("the page under its policy", () => {
  test("the whole flow raises no policy violation and no console error", async () => {
    await unit.configure(UNIT);
    const watched = await openWatched(program.url, CLIPBOARD);
    const { page } = watched;
    assert.equal(await page.isVisible("#logo"), true, "the logo is shown");
    for (const [name, step] of FLOW) {
      await step(page);
      await settle(page);
      assert.deepEqual(watched.violations, [], `after ${name}`);
      assert.deepEqual(watched.errors, [], `after ${name}`);
      assert.deepEqual(watched.dialogs, [], `after ${name}`);
    }
    await watched.close();
  });

  test("a script, style or image the page did not ship is refused, and seen by the watch above", async () => {
    await unit.configure(UNIT);
    const watched = await openWatched(program.url);
    const { page } = watched;
    const outcome = await page.evaluate(async () => {
      const script = document.createElement("script");
      script.textContent = "window.injected = true;";
      document.body.append(script);
      document.body.setAttribute("style", "background: red");
      const style = document.createElement("style");
      style.textContent = "body { color: red; }";
      document.head.append(style);
      const image = new Image();
      image.src = "http://127.0.0.1:9/x.png";
      document.body.append(image);
      await new Promise((resolve) => setTimeout(resolve, 200));
      return { injected: window.injected === true, background: getComputedStyle(document.body).backgroundColor };
    });
    assert.equal(outcome.injected, false, "an inline script without the page's hash ran");
    assert.notEqual(outcome.background, "rgb(255, 0, 0)", "a style attribute took effect");
    const directives = ["script-src-elem", "style-src-attr", "style-src-elem", "img-src"];
    const reported = (directive) => watched.violations.some((v) => v.startsWith(directive + " "));
    for (let waited = 0; !directives.every(reported) && waited < 5000; waited += 50) await page.waitForTimeout(50);
    for (const directive of directives) assert.ok(reported(directive), `${directive}: ${watched.violations}`);
    await watched.close();
  });
});

describe("framing", () => {
  test("a page served from another loopback port cannot put the setup page in a frame", async () => {
    const framer = http.createServer((request, response) => {
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      if (request.url === "/own") response.end('<p id="own">framed</p>');
      else response.end(`<iframe id="setup" src="${program.url}"></iframe><iframe id="own" src="/own"></iframe>`);
    });
    await new Promise((resolve) => framer.listen(0, "127.0.0.1", resolve));
    const watched = await openWatched(`http://127.0.0.1:${framer.address().port}/`);
    const { page } = watched;
    try {
      // The framer's own page loads in its frame, so frames work here at all.
      await page.frameLocator("#own").locator("#own").waitFor();
      const setup = await (await page.$("#setup")).contentFrame();
      await setup.waitForLoadState("load");
      assert.equal(await setup.locator("#detectBtn").count(), 0, "the setup page ran inside the frame");
      assert.notEqual(setup.url(), program.url);
      assert.ok(watched.errors.some((e) => /frame-ancestors 'none'/.test(e)), watched.errors.join("\n"));
    } finally {
      await watched.close();
      framer.close();
    }
  });
});
