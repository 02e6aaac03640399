// The page through the W3C HTML checker (vnu.jar from npm, run by the system's Java): the
// document as the program serves it, and as the script has drawn it in each main state, so
// markup that the script adds is checked too. Exits non-zero on any error; warnings are printed.
// Usage: node html_check.mjs PAGE.html (TORVIK_INSTALLER and TORVIK_FAKE_UNIT set as for the
// browser tests).
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { applyWifi, connectTo, openPage, startAll } from "./harness.mjs";

const require = createRequire(import.meta.url);
const VNU_JAR = require.resolve("vnu-jar/build/dist/vnu.jar");

/** The document as drawn now, as markup the checker can read. */
const drawn = (page) => page.evaluate(() => "<!DOCTYPE html>\n" + document.documentElement.outerHTML);

/** The page drawn in the states whose markup the script builds: step 2, a question, the outcome, the record. */
async function drawnStates(work) {
  const { program, unit, browser, stopAll } = await startAll();
  try {
    await unit.configure({ password: "label-pass", open_device_info: true, sta_ips: ["192.0.2.7"],
      scan_results: [{ ssid: "HomeNet", auth: 3, rssi: -50 }, { ssid: "Cafe", auth: 0, rssi: -80 }] });
    const { page, close } = await openPage(browser, program.url, undefined, { locale: "fi-FI" });
    const files = [];
    const keep = async (name) => {
      const file = path.join(work, `${name}.html`);
      writeFileSync(file, await drawn(page));
      files.push(file);
    };
    await keep("first-view");
    await connectTo(page, unit.address, "wrong");
    await keep("refused");
    await connectTo(page, unit.address, "label-pass");
    await page.click("#scanBtn");
    await page.waitForSelector("#networks:not([hidden])");
    await keep("step-2");
    // A question in the page: which name is meant, the one typed with a space at its end or not.
    await page.fill("#staSsid", "Home5G ");
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await page.waitForSelector("dialog[open]");
    await keep("question");
    await page.keyboard.press("Escape");
    await page.waitForSelector("dialog", { state: "detached" });
    await applyWifi(page, "HomeNet", "secret-pass");
    await keep("connected");
    await page.click("#anotherBtn");
    await keep("next-unit");
    await close();
    return files;
  } finally {
    await stopAll();
  }
}

function check(files) {
  return new Promise((resolve) => {
    execFile("java", ["-jar", VNU_JAR, "--format", "gnu", ...files], (error, stdout, stderr) => {
      resolve({ failed: error !== null, output: (stdout + stderr).trim() });
    });
  });
}

const page = process.argv[2];
if (!page) {
  console.error("usage: node html_check.mjs PAGE.html");
  process.exit(2);
}
const work = mkdtempSync(path.join(tmpdir(), "torvik-html-"));
try {
  const { failed, output } = await check([path.resolve(page), ...await drawnStates(work)]);
  if (output) console.log(output);
  console.log(failed ? "The HTML checker found errors." : "The HTML checker found no errors.");
  process.exitCode = failed ? 1 : 0;
} finally {
  rmSync(work, { recursive: true, force: true });
}
