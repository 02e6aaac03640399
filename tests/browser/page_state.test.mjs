// The page drawn from its state: once at start in the reader's language, with English for a text
// a language lacks, calls that go to the unit captured when Connect was pressed, and a record
// whose ids, addresses and times are never broken inside.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { applyWifi, closedPort, connectTo, openPage, screenshot, startForFile } from "./harness.mjs";

const TEXTS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../cmd/installer/page/texts");

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

describe("drawing", () => {
  test("the first drawing is already in the reader's language", async () => {
    const context = await browser.newContext({ locale: "fi-FI" });
    const page = await context.newPage();
    // Every text ever put into the step-1 heading, from before the page's script runs.
    await page.addInitScript(() => {
      window.headings = [];
      new MutationObserver((records) => {
        for (const record of records) {
          if (record.target.id !== "step1Title") continue;
          for (const node of record.addedNodes) window.headings.push(node.textContent);
        }
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(program.url);
    const headings = await page.evaluate(() => window.headings);
    assert.equal(await page.getAttribute("html", "lang"), "fi");
    assert.deepEqual(headings, [await page.locator("#step1Title").textContent()]);
    assert.notEqual(headings[0], "1. Connect to your ATS");
    await context.close();
  });

  test("a text that a language lacks is shown in English", async () => {
    const { page, close } = await openPage(browser, program.url, undefined, { locale: "de-DE" });
    const german = await page.locator("#step1Title").textContent();
    // A German page holds no Finnish: the menu fetches it, here as a build would give the table if
    // a translation had missed a name.
    const { step1Title, ...finnish } = JSON.parse(readFileSync(path.join(TEXTS_DIR, "fi.json"), "utf8"));
    assert.notEqual(step1Title, undefined);
    await page.route("**/texts/fi.json", (route) => route.fulfill({ json: finnish }));
    await page.selectOption("#language", "fi");
    assert.equal(await page.locator("#step1Title").textContent(), "1. Connect to your ATS");
    assert.notEqual(await page.locator("#step2Title").textContent(), "");
    await page.selectOption("#language", "de");
    assert.equal(await page.locator("#step1Title").textContent(), german);
    await close();
  });
});

describe("the unit in the state", () => {
  test("step 1's fields changed after Connect do not redirect the calls of step 2", async () => {
    await unit.configure({ password: "label-pass", open_device_info: true, sta_ips: ["192.0.2.8"] });
    const { page, calls, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address, "label-pass");
    await page.fill("#ip", `127.0.0.1:${await closedPort()}`);
    await page.fill("#devPass", "wrong");
    await applyWifi(page, "HomeNet", "secret-pass");
    assert.ok(calls.length >= 3);
    for (const call of calls) {
      assert.equal(call.ip, unit.address, call.method);
      assert.equal(call.auth_pass, "label-pass", call.method);
    }
    assert.equal(await page.locator("#wifiLog .callout.ok").count(), 1);
    await close();
  });
});

describe("the record", () => {
  // What the record's cells show on more than one line: an id, an address or a time never.
  const brokenValues = (page) => page.evaluate(() => {
    const broken = [];
    for (const cell of document.querySelectorAll("#record td.whole")) {
      const range = document.createRange();
      range.selectNodeContents(cell);
      const lines = new Set([...range.getClientRects()].map((box) => Math.round(box.top)));
      if (lines.size > 1) broken.push(cell.textContent);
    }
    return broken;
  });

  const sideBySide = (page) => page.evaluate(() => getComputedStyle(document.querySelector("#record thead")).display !== "none");

  test("ids, addresses and times stay whole at every width and in every language", async () => {
    // A table while its columns fit; stacked once a long id would not fit beside the rest.
    const units = [
      { id: "torvik-ats-a1b2c3", address: "203.0.113.241", table: true },
      { id: "torvik-ats-long-02a1b2c3d4e5", address: "192.168.100.200", table: false },
    ];
    const { page, close } = await openPage(browser, program.url);
    for (const { id, address, table } of units) {
      await unit.configure({ id, sta_ips: [address] });
      if (await page.isVisible("#anotherBtn")) await page.click("#anotherBtn");
      await connectTo(page, unit.address);
      await applyWifi(page, "A home network with a long name", "secret-pass");
      assert.equal(await sideBySide(page), table, id);
    }
    assert.equal(await page.locator("#record td.whole").count(), 8);
    for (const language of ["en", "de", "fi"]) {
      await page.selectOption("#language", language);
      for (const width of [320, 375, 768, 1280]) {
        await page.setViewportSize({ width, height: 900 });
        assert.deepEqual(await brokenValues(page), [], `${language} at ${width} px`);
        if (width < 560) assert.equal(await sideBySide(page), false, "stacked on a phone");
        if (language !== "de" && (width === 320 || width === 1280)) {
          await screenshot(page, `record-whole-${language}-${width}.png`);
        }
      }
    }
    await close();
  });
});
