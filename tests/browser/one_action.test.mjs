// One action at a time: a second press while a step runs starts nothing, and a double click does
// not press the button that takes the first one's place.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { applyWifi, connectTo, count, messageOf, openPage, startForFile } from "./harness.mjs";

let program, unit, browser;
startForFile((started) => ({ program, unit, browser } = started));

/** Answers, without the program, any call the page makes to the real default address. */
async function guardDefaultAddress(page) {
  const stray = [];
  await page.route("**/api/rpc", (route) => {
    const call = JSON.parse(route.request().postData());
    if (call.ip.startsWith("192.168.33.1")) {
      stray.push(call);
      return route.fulfill({ status: 502, contentType: "application/json", body: '{"error":"guarded"}\n' });
    }
    return route.continue();
  });
  return stray;
}

describe("one action at a time", () => {
  test("two quick Enters in the address field send one GetDeviceInfo", async () => {
    await unit.configure({ delay_ms: 800 });
    const { page, calls, close } = await openPage(browser, program.url);
    await page.fill("#ip", unit.address);
    await page.focus("#ip");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.click("#detectBtn", { force: true }).catch(() => {});
    await page.waitForSelector("#wifiCard:not([hidden])");
    await page.waitForTimeout(1000);
    assert.equal(count(calls, "Shelly.GetDeviceInfo"), 1);
    assert.equal((await unit.takeLog()).length, 1, "one call reached the unit");
    assert.equal(await page.isVisible("#devErr"), false, "never the device and an error together");
    await close();
  });

  test("while the Wi-Fi change is applied, nothing else starts and step 2 stays shown", async () => {
    await unit.configure({ sta_ips: [null, null, "192.0.2.30"] });
    const { page, calls, close } = await openPage(browser, program.url);
    await connectTo(page, unit.address);
    await page.fill("#staSsid", "Home");
    await page.fill("#staPass", "secret-pass");
    await page.click("#applyBtn");
    await page.waitForSelector("#applyBtn:disabled");
    for (const selector of ["#detectBtn", "#scanBtn", "#staSsid", "#staPass", ".toggle[data-for=staPass]"]) {
      assert.equal(await page.isDisabled(selector), true, selector);
    }
    await page.focus("#ip");
    await page.keyboard.press("Enter");
    await page.click("#scanBtn", { force: true }).catch(() => {});
    assert.equal(await page.isVisible("#wifiCard"), true);
    await page.waitForFunction(() => !document.getElementById("applyBtn").disabled, null, { timeout: 30000 });
    // The detection and the check of the unit's id right before the change; no second detection.
    assert.equal(count(calls, "Shelly.GetDeviceInfo"), 2);
    assert.equal(count(calls, "WiFi.Scan"), 0);
    assert.match((await messageOf(page, "#wifiLog")).at(0), /^Connected! .* with IP 192\.0\.2\.30\.$/);
    for (const selector of ["#detectBtn", "#scanBtn", "#staSsid", "#staPass"]) {
      assert.equal(await page.isEnabled(selector), true, selector);
    }
    await close();
  });

  test("a double click on Set up another ATS does not also press Connect", async () => {
    await unit.configure({ sta_ips: ["192.0.2.58"] });
    const { page, close } = await openPage(browser, program.url, { width: 375, height: 700 });
    const stray = await guardDefaultAddress(page);
    await connectTo(page, unit.address);
    await applyWifi(page, "HomeNet", "secret-pass");
    await page.dblclick("#anotherBtn");
    await page.waitForTimeout(500);
    assert.deepEqual(stray, []);
    assert.equal(await page.isEnabled("#detectBtn"), true);
    assert.equal(await page.isVisible("#devErr"), false);
    await close();
  });
});
