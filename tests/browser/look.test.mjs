// Contrast as drawn, in the dark and the light look, and the page in forced colours (high
// contrast): ratios computed from the colours the browser resolved, not from the style sheet.
// Icons drawn rather than taken from fonts, motion as the reader asks for it, and the running
// steps drawn at a phone's and a desktop's width.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  applyWifi, connectTo, holdCalls, HOME, HOME_PASS, openPage, screenshot, scrollSettled, startForFile,
  waitEnabled,
} from "./harness.mjs";
import { layoutProblems } from "./layout.mjs";

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

const SCAN = [{ ssid: "HomeNet", auth: 3, rssi: -50 }, { ssid: "Far away", auth: 0, rssi: -72 }];

/** Step 2 with the network list open and an outcome, so every kind of control and message shows. */
async function drawnFlow(contextOptions, viewport) {
  await unit.configure({ scan_results: SCAN, sta_ips: [null, "192.0.2.90"] });
  const opened = await openPage(browser, program.url, viewport, contextOptions);
  const { page } = opened;
  await connectTo(page, unit.address);
  await applyWifi(page, "HomeNet", "secret-pass");
  await page.click("#scanBtn");
  await page.waitForSelector("#networks:not([hidden])");
  return opened;
}

/** Contrast ratios below what WCAG asks, one line each: text 4.5:1, control boundaries and
 * placeholders as the page promises (3:1 and 4.5:1). */
const contrastFaults = (page) => page.evaluate(() => {
  const parse = (colour) => {
    const [r, g, b, a = 1] = colour.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const over = (top, below) => ({
    r: top.r * top.a + below.r * (1 - top.a), g: top.g * top.a + below.g * (1 - top.a),
    b: top.b * top.a + below.b * (1 - top.a), a: 1,
  });
  // The colour behind an element: its own and its ancestors' backgrounds laid over each other.
  const backgroundOf = (element) => {
    const layers = [];
    for (let at = element; at; at = at.parentElement) layers.push(parse(getComputedStyle(at).backgroundColor));
    return layers.reverse().reduce((below, top) => over(top, below), { r: 255, g: 255, b: 255, a: 1 });
  };
  const luminance = ({ r, g, b }) => {
    const channel = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ratio = (a, b) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };
  const name = (e) => (e.id ? "#" + e.id : e.tagName.toLowerCase() + "." + [...e.classList].join(".")) +
    ` "${e.textContent.trim().slice(0, 30)}"`;
  const faults = [];
  const need = (what, element, measured, least) => {
    if (measured < least) faults.push(`${what} of ${name(element)}: ${measured.toFixed(2)} < ${least}`);
  };
  for (const element of document.body.querySelectorAll("*")) {
    if (!element.checkVisibility() || element.closest("svg, button:disabled")) continue;
    const ownText = [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.data.trim());
    if (ownText) {
      const colour = over(parse(getComputedStyle(element).color), backgroundOf(element));
      need("text", element, ratio(colour, backgroundOf(element)), 4.5);
    }
  }
  for (const input of document.querySelectorAll("input:not(:disabled), select")) {
    if (!input.checkVisibility()) continue;
    const border = parse(getComputedStyle(input).borderTopColor);
    need("the boundary", input, ratio(over(border, backgroundOf(input.parentElement)), backgroundOf(input.parentElement)), 3);
    if (input.placeholder) {
      need("the placeholder", input, ratio(parse(getComputedStyle(input, "::placeholder").color), backgroundOf(input)), 4.5);
    }
  }
  return faults;
});

describe("contrast", () => {
  for (const colorScheme of ["dark", "light"]) {
    test(`text, control boundaries and placeholders in the ${colorScheme} look`, async () => {
      const { page, close } = await drawnFlow({ colorScheme });
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), colorScheme);
      assert.deepEqual(await contrastFaults(page), []);
      await page.fill("#unitName", "");
      assert.deepEqual(await contrastFaults(page), [], "with the placeholder shown");
      await close();
    });
  }

  test("screenshots at 320 and 1280 px, English and Finnish, light and dark", async () => {
    for (const colorScheme of ["dark", "light"]) {
      for (const locale of ["en-US", "fi-FI"]) {
        for (const width of [320, 1280]) {
          const { page, close } = await drawnFlow({ colorScheme, locale }, { width, height: 900 });
          await screenshot(page, `look-${colorScheme}-${locale.slice(0, 2)}-${width}.png`);
          await close();
        }
      }
    }
  });
});

describe("forced colours", () => {
  test("buttons keep a border and the signal bars show their level", async () => {
    const { page, close } = await drawnFlow({ forcedColors: "active" });
    const borders = await page.locator("button:visible").evaluateAll((buttons) =>
      buttons.map((b) => [b.id || b.className || b.textContent, getComputedStyle(b).borderTopStyle, parseFloat(getComputedStyle(b).borderTopWidth)]));
    for (const [button, style, width] of borders) {
      assert.ok(style !== "none" && width >= 1, `${button}: ${style} ${width}px`);
    }
    // HomeNet at -50 dBm lights four bars; "Far away" at -72 dBm two, the other two outlined only.
    const fills = await page.locator("#networks .bars").evaluateAll((all) =>
      all.map((bars) => [...bars.querySelectorAll("rect")].map((r) => getComputedStyle(r).fill)));
    assert.equal(fills[0].filter((fill) => fill === "none").length, 0);
    assert.equal(fills[1].filter((fill) => fill === "none").length, 2);
    await screenshot(page, "forced-colours-1280.png");
    await close();
  });
});

describe("icons and motion", () => {
  test("icons are drawn, not taken from fonts; the spinner takes the caption's colour", async () => {
    await unit.configure({ scan_results: [{ ssid: "HomeNet", auth: 3, rssi: -50 }], delay_ms: 1500 });
    const { page, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await page.click("#scanBtn");
    const [spinnerTop, captionColour] = await (await page.waitForFunction(() => {
      const spinner = document.querySelector("#scanBtn .spinner");
      return spinner && [getComputedStyle(spinner).borderTopColor, getComputedStyle(spinner.parentElement).color];
    })).jsonValue();
    assert.equal(spinnerTop, captionColour);
    await page.waitForSelector("#networks:not([hidden])");
    assert.equal(await page.locator(".icon:not(:has(svg)), .lock:not(:has(svg))").count(), 0);
    const text = await page.evaluate(() => document.body.innerText);
    assert.doesNotMatch(text, /[\u24D8\u2713\u26A0\u2717\u2582-\u2588]|\u{1F512}/u);
    const [heading, paragraph] = await page.evaluate(() =>
      [".help h2", ".help p"].map((s) => getComputedStyle(document.querySelector(s)).color));
    assert.equal(heading, paragraph, "the help heading is in the dim help colour");
    await close();
  });

  const motions = [
    { reducedMotion: "no-preference", scroll: "smooth", spinner: "spin" },
    { reducedMotion: "reduce", scroll: "auto", spinner: "pulse" },
  ];
  for (const m of motions) {
    test(`with ${m.reducedMotion} for motion: ${m.scroll} scrolling, spinner ${m.spinner}`, async () => {
      await unit.configure({ delay_ms: 1500 });
      const context = await browser.newContext({ reducedMotion: m.reducedMotion });
      const page = await context.newPage();
      await page.addInitScript(() => {
        const original = Element.prototype.scrollIntoView;
        Element.prototype.scrollIntoView = function (options) {
          window.scrolls = [...(window.scrolls || []), options && options.behavior];
          return original.call(this, options);
        };
      });
      await page.goto(program.url);
      await page.fill("#ip", unit.address);
      await page.click("#detectBtn");
      await page.waitForSelector("#wifiCard:not([hidden])");
      assert.deepEqual(await page.evaluate(() => window.scrolls), [m.scroll]);
      await page.click("#scanBtn");
      const animation = await (await page.waitForFunction(() => {
        const spinner = document.querySelector("#scanBtn .spinner");
        return spinner && getComputedStyle(spinner).animationName;
      })).jsonValue();
      assert.equal(animation, m.spinner);
      if (m.reducedMotion === "reduce") await screenshot(page, "reduced-motion-scanning.png");
      await context.close();
    });
  }
});

describe("screenshots of the running steps", () => {
  const WIDTHS = [320, 1280];

  /** The states this file is about, drawn one after the other on one page, each at both widths. */
  async function drawStates(page, name) {
    const problems = [];
    const shoot = async (state) => {
      for (const width of WIDTHS) {
        await page.setViewportSize({ width, height: 568 });
        problems.push(...(await layoutProblems(page)).map((problem) => `${state} at ${width} px: ${problem}`));
        await screenshot(page, `${name}-${width}-${state}.png`);
      }
    };
    await unit.configure({ scan_results: [{ ssid: "", auth: 3, rssi: -40 }], sta_ips: [null, "192.0.2.89"] });
    await connectTo(page, unit.address);
    await page.click("#scanBtn");
    await waitEnabled(page, "scanBtn");
    await page.fill("#staSsid", HOME);
    await page.fill("#staPass", HOME_PASS);
    const hold = await holdCalls(page, "WiFi.SetConfig");
    await page.focus("#staPass");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("wifiLog").innerText.includes("..."));
    await shoot("applying");
    await hold.release();
    await waitEnabled(page, "applyBtn");
    const again = await holdCalls(page, "Shelly.GetDeviceInfo");
    await page.focus("#detectBtn");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("devStatus").textContent !== "");
    await shoot("connecting-again");
    await again.release();
    await waitEnabled(page, "detectBtn");
    // The reminder as a phone's window shows it, right after the scroll.
    await page.setViewportSize({ width: 320, height: 568 });
    await page.focus("#anotherBtn");
    await page.keyboard.press("Enter");
    await scrollSettled(page);
    problems.push(...(await layoutProblems(page)).map((problem) => `next-unit: ${problem}`));
    await screenshot(page, `${name}-320-next-unit-view.png`, { fullPage: false });
    return problems;
  }

  test("at 320 and 1280 px, English and Finnish, light and dark", async () => {
    const problems = [];
    for (const colorScheme of ["dark", "light"]) {
      for (const locale of ["en-US", "fi-FI"]) {
        const { page, close } = await openPage(browser, program.url, { width: 1280, height: 568 }, { colorScheme, locale });
        problems.push(...await drawStates(page, `steps-${colorScheme}-${locale.slice(0, 2)}`));
        await close();
      }
    }
    assert.deepEqual(problems, []);
  });
});
