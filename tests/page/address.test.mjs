// The unit's address as step 1 cleans and judges it, against the table the relay is tested with.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { IPV4, LOCAL_NAME, plainAddress, validAddress } from "../../cmd/installer/page/address.js";

// The unit addresses that the relay's tests judge too.
const { cases: SHARED_CASES } = JSON.parse(readFileSync(new URL("../cases/unit_addresses.json", import.meta.url), "utf8"));

const label = (value) => JSON.stringify(value).slice(0, 60);

describe("validAddress", () => {
  test("judges every address of the table shared with the relay as the relay does", () => {
    assert.ok(SHARED_CASES.length > 0);
    for (const { ip, valid } of SHARED_CASES) assert.equal(validAddress(ip), valid, label(ip));
  });

  // Beside the table: the length limit at its edge, characters outside printable ASCII, a port
  // after brackets.
  const cases = [
    { address: `${"a".repeat(253)}.example`, valid: true },
    { address: `${"a".repeat(254)}.example`, valid: false },
    { address: "", valid: false },
    { address: "unit\u00e9.example", valid: false },
    { address: "a b", valid: false },
    { address: "a\tb", valid: false },
    { address: "a\u0000b", valid: false },
    { address: "[]", valid: false },
    { address: "[::1]:0", valid: false },
    { address: "[::1]:65535", valid: true },
  ];
  for (const { address, valid } of cases) {
    test(`${label(address)} is ${valid ? "taken" : "refused"}`, () => assert.equal(validAddress(address), valid));
  }
});

describe("plainAddress", () => {
  const cases = [
    { typed: "http://192.0.2.10/", plain: "192.0.2.10" },
    { typed: "HTTPS://192.0.2.10", plain: "192.0.2.10" },
    { typed: "  192.0.2.10 : 8080  ", plain: "192.0.2.10:8080" },
    { typed: "Http://torvik-ats-a1b2c3.local//", plain: "torvik-ats-a1b2c3.local" },
    { typed: "http://[::1] : 80/", plain: "[::1]:80" },
    // Only a leading scheme is dropped, and only the web's two.
    { typed: "ftp://192.0.2.10", plain: "ftp://192.0.2.10" },
    // A path stays, so that the address is refused rather than silently cut.
    { typed: "http://192.0.2.10/rpc", plain: "192.0.2.10/rpc" },
    { typed: "   ", plain: "" },
  ];
  for (const { typed, plain } of cases) {
    test(`${label(typed)} becomes ${label(plain)}`, () => assert.equal(plainAddress(typed), plain));
  }

  test("what a pasted valid address becomes is still valid", () => {
    for (const { ip } of SHARED_CASES.filter((c) => c.valid && c.ip.length < 100)) {
      assert.equal(validAddress(plainAddress(` http://${ip}/ `)), true, label(ip));
    }
  });
});

describe("IPV4 and LOCAL_NAME", () => {
  const ipv4 = [
    ["192.0.2.1", true], ["0.0.0.0", true], ["255.255.255.255", true], ["999.1.1.1", true],
    ["192.0.2", false], ["192.0.2.1.", false], ["192.0.2.1:80", false], [" 192.0.2.1", false], ["1234.1.1.1", false],
  ];
  for (const [text, shaped] of ipv4) {
    test(`IPV4 ${shaped ? "fits" : "does not fit"} ${label(text)}`, () => assert.equal(IPV4.test(text), shaped));
  }

  const names = [
    ["torvik-ats-a1b2c3", true], ["A", true], ["a".repeat(63), true], ["a".repeat(64), false],
    ["-torvik", false], ["torvik-", false], ["torvik.ats", false], ["torvik_ats", false], ["", false], ["t\u00f6rvik", false],
  ];
  for (const [text, fits] of names) {
    test(`LOCAL_NAME ${fits ? "fits" : "does not fit"} ${label(text)}`, () => assert.equal(LOCAL_NAME.test(text), fits));
  }
});
