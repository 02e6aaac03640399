// The page's boxes at phone, tablet and desktop widths, in each state a button or message can
// be in: nothing sticks out or is cut off, and on a phone the stacked fields span the card.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { closedPort, connectTo, openPage, screenshot, startForFile } from "./harness.mjs";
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

/** On how many lines the first text in `selector` matching `pattern` stands. */
const linesOf = (page, selector, pattern) => page.evaluate(([sel, source]) => {
  const root = document.querySelector(sel);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes = [];
  let text = "";
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    // Text only a screen reader is given takes no line.
    if (node.parentElement.checkVisibility() && node.parentElement.getClientRects().length > 0 &&
        node.parentElement.getBoundingClientRect().width > 1) {
      nodes.push({ node, start: text.length });
      text += node.data;
    }
  }
  const match = new RegExp(source).exec(text);
  if (!match) return 0;
  const at = (offset) => {
    const entry = nodes.findLast((n) => n.start <= offset);
    return [entry.node, offset - entry.start];
  };
  const range = document.createRange();
  range.setStart(...at(match.index));
  range.setEnd(...at(match.index + match[0].length - 1));
  range.setEnd(range.endContainer, range.endOffset + 1);
  return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
}, [selector, pattern.source]);

/** The contrast of two colours "rgb(...)", as WCAG computes it. */
function contrast(foreground, background) {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(foreground), luminance(background)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

describe("what tires the eye", () => {
  // Across these widths every line of a message ends somewhere else at least once.
  const widths = Array.from({ length: 61 }, (_, i) => 300 + i * 3);

  test("an id in a message is never broken at its hyphens", async () => {
    await unit.configure({ id: "torvik-ats-a1b2c3" });
    const { page, close } = await openPage(browser, program.url, { width: 320, height: 800 });
    await connectTo(page, unit.address);
    await unit.configure({ id: "torvik-ats-d4e5f6" });
    await page.fill("#staSsid", "HomeNet");
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await page.waitForFunction(() => document.getElementById("nextNote").textContent.includes("torvik-ats-d4e5f6"));
    const broken = [];
    for (const width of widths) {
      await page.setViewportSize({ width, height: 800 });
      if ((await linesOf(page, "#nextNote", /torvik-ats-d4e5f6/)) !== 1) broken.push(width);
    }
    assert.deepEqual(broken, [], "widths at which the id was broken");
    await close();
  });

  test("a number and its unit stay on one line (Finnish \"5 GHz:n\")", async () => {
    await unit.configure({ scan_results: [{ ssid: "HomeNet", auth: 3, rssi: -50 }] });
    const { page, close } = await openPage(browser, program.url, { width: 320, height: 800 }, { locale: "fi-FI" });
    await connectTo(page, unit.address);
    await page.click("#scanBtn");
    await page.waitForSelector("#networks:not([hidden])");
    await page.fill("#staSsid", "Koti5G");
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await page.getByRole("alertdialog").waitFor();
    const broken = [];
    for (const width of widths) {
      await page.setViewportSize({ width, height: 800 });
      if ((await linesOf(page, "#askText", /5[\s\u00a0]GHz:n/)) !== 1) broken.push(width);
    }
    assert.deepEqual(broken, [], "widths at which 5 GHz:n was broken");
    await close();
  });

  test("the disabled Connecting... buttons are drawn whole, their captions readable", async () => {
    await unit.configure({ delay_ms: 1500, sta_ips: ["192.0.2.45"] });
    const { page, close } = await openPage(browser, program.url);
    const look = (id) => page.evaluate((i) => {
      const button = document.getElementById(i);
      let opacity = 1;
      for (let node = button; node; node = node.parentElement) opacity *= Number(getComputedStyle(node).opacity);
      const style = getComputedStyle(button);
      return { opacity, text: button.textContent.trim(), color: style.color, background: style.backgroundColor };
    }, id);
    await page.fill("#ip", unit.address);
    await page.click("#detectBtn");
    await page.waitForSelector("#detectBtn:disabled");
    const connecting = await look("detectBtn");
    await page.waitForSelector("#detectBtn:enabled");
    await page.fill("#staSsid", "HomeNet");
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await page.waitForSelector("#applyBtn:disabled");
    const applying = await look("applyBtn");
    await screenshot(page, "disabled-connecting-1280.png", { fullPage: false });
    for (const shown of [connecting, applying]) {
      assert.equal(shown.text, "Connecting...");
      assert.equal(shown.opacity, 1, "not faded");
      const ratio = contrast(shown.color, shown.background);
      assert.ok(ratio >= 4.5, `caption contrast ${ratio.toFixed(2)}`);
    }
    await page.waitForSelector("#applyBtn:enabled", { timeout: 40000 });
    await close();
  });
});
