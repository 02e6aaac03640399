// The page's boxes at phone, tablet and desktop widths, in each state a button or message can
// be in: nothing sticks out or is cut off, and on a phone the stacked fields span the card.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { closedPort, openPage, screenshot, startForFile } from "./harness.mjs";
import { layoutProblems } from "./layout.mjs";

const WIDTHS = [320, 375, 768, 1280];
const SCAN = [
  { ssid: "HomeNet", auth: 3, rssi: -50 },
  { ssid: "A rather long network name 32by", auth: 3, rssi: -66 },
  { ssid: "Cafe", auth: 0, rssi: -80 },
];

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

async function waitUntilEnabled(page, selector) {
  await page.waitForFunction((s) => !document.querySelector(s).disabled, selector, { timeout: 40000 });
}

describe("layout at each width", () => {
  for (const width of WIDTHS) {
    test(`${width} px: nothing cut off or sticking out in any state`, async () => {
      const { page, close } = await openPage(browser, program.url, { width, height: 800 });
      const problems = [];
      const check = async (state, shot) => {
        for (const problem of await layoutProblems(page)) problems.push(`${state}: ${problem}`);
        if (shot) await screenshot(page, `geometry-${width}-${state}.png`);
      };
      await check("first-view", true);

      await unit.configure({ delay_ms: 1200, scan_results: SCAN });
      await page.fill("#ip", unit.address);
      await page.click("#detectBtn");
      await page.waitForSelector("#detectBtn:disabled");
      await check("connecting");
      await waitUntilEnabled(page, "#detectBtn");
      for (const toggle of await page.locator(".toggle").all()) await toggle.click();
      await check("detected-passwords-shown");
      await page.click("#scanBtn");
      await page.waitForSelector("#scanBtn:disabled");
      await check("scanning");
      await page.waitForSelector("#networks:not([hidden])");
      await check("network-list", true);

      await unit.configure({ sta_ips: [null, null, "192.0.2.44"] });
      await page.fill("#staSsid", "HomeNet");
      await page.fill("#staPass", "secret-pass");
      await page.click("#applyBtn");
      await page.waitForSelector("#applyBtn:disabled");
      await check("applying", true);
      await waitUntilEnabled(page, "#applyBtn");
      await check("connected", true);

      await page.fill("#ip", `127.0.0.1:${await closedPort()}`);
      await page.click("#applyBtn");
      await waitUntilEnabled(page, "#applyBtn");
      await check("apply-failed");
      await page.click("#detectBtn");
      await waitUntilEnabled(page, "#detectBtn");
      await check("unreachable", true);

      assert.deepEqual(problems, []);
      await close();
    });
  }

  test("a desktop window zoomed to 250% (512 CSS px) stacks its fields too", async () => {
    await unit.configure({});
    const context = await browser.newContext({ viewport: { width: 512, height: 400 }, deviceScaleFactor: 2.5 });
    const page = await context.newPage();
    await page.goto(program.url);
    await page.fill("#ip", unit.address);
    await page.click("#detectBtn");
    await page.waitForSelector("#wifiCard:not([hidden])");
    assert.deepEqual(await layoutProblems(page), []);
    await screenshot(page, "geometry-zoomed-250.png");
    await context.close();
  });
});
