// The texts a page comes with and those it asks for: English and the browser's language in the
// page, another language fetched from the program when the menu picks it, and the page kept whole
// when that fails.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openPage, startAll } from "./harness.mjs";

const TEXTS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../cmd/installer/page/texts");
const textsOf = (code) => JSON.parse(readFileSync(path.join(TEXTS_DIR, `${code}.json`), "utf8"));
const LANGUAGES = readdirSync(TEXTS_DIR).filter((name) => name.endsWith(".json")).map((name) => name.slice(0, -5));
const FI = textsOf("fi");
const DE = textsOf("de");

let program, browser, stopAll;

before(async () => {
  ({ program, browser, stopAll } = await startAll());
});

after(() => stopAll?.());

/** A page as openPage gives it, with the paths of the texts it asked for collected. */
async function openCounting(locale, prepare = async () => {}) {
  const context = await browser.newContext({ locale, viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const asked = [];
  page.on("request", (request) => {
    const { pathname } = new URL(request.url());
    if (pathname.startsWith("/texts/")) asked.push(pathname);
  });
  await prepare(page);
  await page.goto(program.url);
  return { page, asked, close: () => context.close() };
}

/** The languages whose tables of texts the page's script came with (as `"<code>":{` in it). */
const heldLanguages = (page) => page.evaluate((codes) => {
  const script = document.querySelector("script").textContent;
  return codes.filter((code) => script.includes(`"${code}":{`)).sort();
}, LANGUAGES);

async function shownLanguage(page) {
  return {
    lang: await page.getAttribute("html", "lang"),
    menu: await page.inputValue("#language"),
    title: await page.locator("h1").innerText(),
    step1: await page.locator("#step1Title").textContent(),
  };
}

describe("the texts in the page", () => {
  test("a page asked for in Finnish holds English and Finnish only, and shows Finnish at once", async () => {
    const { page, asked, close } = await openCounting("fi-FI");
    assert.deepEqual(await heldLanguages(page), ["en", "fi"]);
    assert.deepEqual(await shownLanguage(page),
      { lang: "fi", menu: "fi", title: FI.title, step1: FI.step1Title });
    assert.deepEqual(asked, [], "nothing fetched for the first paint");
    assert.equal(await page.locator("#language option").count(), 12, "the menu offers every language");
    await close();
  });

  test("the menu fetches German once and switches; the browser then asks only whether it changed", async () => {
    const { page, asked, close } = await openCounting("en-US");
    assert.deepEqual(await heldLanguages(page), ["en"]);
    const answered = page.waitForResponse((response) => response.url().endsWith("/texts/de.json"));
    await page.selectOption("#language", "de");
    assert.deepEqual(await shownLanguage(page),
      { lang: "de", menu: "de", title: DE.title, step1: DE.step1Title });
    const tag = (await answered).headers().etag;
    assert.ok(tag, "the texts come with their tag");
    await page.selectOption("#language", "en");
    await page.selectOption("#language", "de");
    assert.deepEqual(asked, ["/texts/de.json"], "kept for the page's life");

    // Another page in the same browser: the texts come from its cache, checked by their tag.
    const again = await page.context().newPage();
    const revalidated = again.waitForRequest((request) => request.url().endsWith("/texts/de.json"));
    await again.goto(program.url);
    await again.selectOption("#language", "de");
    assert.equal((await (await revalidated).allHeaders())["if-none-match"], tag);
    assert.equal(await again.getAttribute("html", "lang"), "de");
    await close();
  });
});

describe("a language whose texts cannot be had", () => {
  const failures = [
    ["the connection fails", (route) => route.abort("connectionrefused")],
    ["the program answers 404", (route) => route.fulfill({ status: 404, contentType: "application/json", body: "{}" })],
    ["the program answers 500", (route) => route.fulfill({ status: 500, body: "" })],
    ["the answer is not JSON", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "{\"title\":" })],
    ["the answer is not a table", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "[]" })],
  ];
  for (const [name, fail] of failures) {
    test(`${name}: the page stays in Finnish and the menu says so`, async () => {
      const { page, asked, close } = await openCounting("fi-FI", (page) => page.route("**/texts/de.json", fail));
      const before = await page.locator("main").innerText();
      await page.selectOption("#language", "de");
      assert.deepEqual(await shownLanguage(page),
        { lang: "fi", menu: "fi", title: FI.title, step1: FI.step1Title });
      assert.equal(await page.locator("main").innerText(), before, "no text blank or changed");
      assert.deepEqual(await heldLanguages(page), ["en", "fi"]);
      await page.unroute("**/texts/de.json");
      await page.selectOption("#language", "de");
      assert.equal(await page.getAttribute("html", "lang"), "de", "a later try succeeds");
      assert.deepEqual(asked, ["/texts/de.json", "/texts/de.json"], "nothing kept from the failed try");
      await close();
    });
  }
});
