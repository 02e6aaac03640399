// Step 2's entries against what Wi-Fi and the unit allow, and against the unit's own scan.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import {
  SSID_MAX_BYTES, networkMarks, openInScan, rawKeyMisfit, scanConcerns, severalAccessPoints, ssidTooLong,
  unusualPassword,
} from "../../cmd/installer/page/entry_rules.js";

const HEX_KEY = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";

describe("ssidTooLong counts UTF-8 bytes, not letters", () => {
  const cases = [
    { name: "32 ASCII letters", ssid: "a".repeat(32), tooLong: false },
    { name: "33 ASCII letters", ssid: "a".repeat(33), tooLong: true },
    { name: "16 two-byte letters", ssid: "Ä".repeat(16), tooLong: false },
    { name: "16 two-byte letters and one more", ssid: `${"Ä".repeat(16)}a`, tooLong: true },
    { name: "8 four-byte characters", ssid: "😀".repeat(8), tooLong: false },
    { name: "9 four-byte characters, 9 letters to the eye", ssid: "😀".repeat(9), tooLong: true },
    { name: "a decomposed accent taking three bytes", ssid: `${"a".repeat(29)}e\u0301`, tooLong: false },
    { name: "the same with one byte more", ssid: `${"a".repeat(30)}e\u0301`, tooLong: true },
    { name: "an empty name", ssid: "", tooLong: false },
  ];
  for (const c of cases) test(`${c.name}: ${c.tooLong ? "too long" : "taken"}`, () => assert.equal(ssidTooLong(c.ssid), c.tooLong));

  test("the limit is Wi-Fi's 32 bytes", () => assert.equal(SSID_MAX_BYTES, 32));
});

describe("unusualPassword", () => {
  const cases = [
    { name: "none: an open network", pass: "", unusual: null },
    { name: "7 characters", pass: "1234567", unusual: { textName: "passTooShort", values: { length: 7, min: 8 } } },
    { name: "8 characters", pass: "12345678", unusual: null },
    { name: "63 characters", pass: "p".repeat(63), unusual: null },
    { name: "64 hex digits: a raw key", pass: HEX_KEY, unusual: null },
    { name: "64 characters that are no raw key", pass: "g".repeat(64),
      unusual: { textName: "passTooLong", values: { length: 64, max: 63 } } },
    { name: "65 hex digits", pass: `${HEX_KEY}0`, unusual: { textName: "passTooLong", values: { length: 65, max: 63 } } },
    // Counted in characters, as people count them: four-byte characters once each.
    { name: "7 four-byte characters", pass: "😀".repeat(7), unusual: { textName: "passTooShort", values: { length: 7, min: 8 } } },
    { name: "8 four-byte characters", pass: "😀".repeat(8), unusual: null },
    { name: "63 two-byte letters", pass: "ä".repeat(63), unusual: null },
    { name: "spaces only", pass: " ".repeat(3), unusual: { textName: "passTooShort", values: { length: 3, min: 8 } } },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(unusualPassword(c.pass), c.unusual));
});

describe("rawKeyMisfit", () => {
  const cases = [
    { name: "64 hex digits", pass: HEX_KEY, misfit: false },
    { name: "64 characters with one beyond hex", pass: `${HEX_KEY.slice(0, 63)}g`, misfit: true },
    { name: "64 four-byte characters", pass: "😀".repeat(64), misfit: true },
    { name: "63 characters", pass: "g".repeat(63), misfit: false },
    { name: "65 characters", pass: "g".repeat(65), misfit: false },
    { name: "none", pass: "", misfit: false },
  ];
  for (const c of cases) test(`${c.name}: ${c.misfit ? "refused" : "not a misfit"}`, () => assert.equal(rawKeyMisfit(c.pass), c.misfit));
});

describe("scanConcerns", () => {
  const AUTH = { open: 0, wep: 1, wpa2: 3, enterprise: 5 };
  const scan = [
    { ssid: "HomeNet", rssi: -50, auth: AUTH.wpa2 },
    { ssid: "Cafe", rssi: -60, auth: AUTH.open },
    { ssid: "OldBox", rssi: -70, auth: AUTH.wep },
    { ssid: "Office", rssi: -40, auth: AUTH.enterprise },
    { ssid: "Garage", rssi: -81, auth: AUTH.wpa2 },
    { ssid: "Shed", rssi: -80, auth: AUTH.wpa2 },
    { ssid: "Barn", rssi: -90, auth: AUTH.wep },
    { ssid: "Kööpenhamina", rssi: -50 },
  ];
  const question = (kind, values) => ({ titleName: `${kind}Title`, textName: `${kind}Text`, values });
  const cases = [
    { name: "a secured network nearby", entries: { ssid: "HomeNet", pass: "secret-pass" },
      concerns: { questions: [], withoutPassword: false } },
    { name: "a name the unit did not see", entries: { ssid: "Elsewhere", pass: "secret-pass" },
      concerns: { questions: [question("notSeen", { ssid: "Elsewhere" })] } },
    { name: "a name that differs from the scan's only in case", entries: { ssid: "homenet", pass: "secret-pass" },
      concerns: { questions: [question("notSeen", { ssid: "homenet" })] } },
    { name: "an empty scan", networks: [], entries: { ssid: "HomeNet", pass: "secret-pass" },
      concerns: { questions: [question("notSeen", { ssid: "HomeNet" })] } },
    { name: "an enterprise network, which the unit cannot join", entries: { ssid: "Office", pass: "secret-pass" },
      concerns: { refusal: question("enterprise", { ssid: "Office" }) } },
    { name: "a WEP network", entries: { ssid: "OldBox", pass: "secret-pass" },
      concerns: { questions: [question("wep", { ssid: "OldBox" })], withoutPassword: false } },
    { name: "a signal just below the limit", entries: { ssid: "Garage", pass: "secret-pass" },
      concerns: { questions: [question("weak", { ssid: "Garage", rssi: -81 })], withoutPassword: false } },
    { name: "a signal at the limit", entries: { ssid: "Shed", pass: "secret-pass" },
      concerns: { questions: [], withoutPassword: false } },
    { name: "WEP and weak: both, WEP first", entries: { ssid: "Barn", pass: "secret-pass" },
      concerns: { questions: [question("wep", { ssid: "Barn" }), question("weak", { ssid: "Barn", rssi: -90 })],
        withoutPassword: false } },
    { name: "an open network with a password typed", entries: { ssid: "Cafe", pass: "secret-pass" },
      concerns: { questions: [], withoutPassword: true } },
    { name: "an open network without one", entries: { ssid: "Cafe", pass: "" },
      concerns: { questions: [], withoutPassword: false } },
    { name: "a network whose security the scan does not give", entries: { ssid: "Kööpenhamina", pass: "secret-pass" },
      concerns: { questions: [question("unknownSecurity", { ssid: "Kööpenhamina" })], withoutPassword: false } },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(scanConcerns(c.networks ?? scan, c.entries), c.concerns));
});

describe("networkMarks: what the list says beside a network's name", () => {
  const cases = [
    { name: "WPA2, strong", network: { auth: 3, rssi: -50 }, marks: [] },
    { name: "WPA2, at the weak limit", network: { auth: 3, rssi: -80 }, marks: [] },
    { name: "WPA2, below it", network: { auth: 3, rssi: -81 }, marks: ["weak"] },
    { name: "Enterprise: nothing else matters", network: { auth: 5, rssi: -90 }, marks: ["unsupported"] },
    { name: "WEP", network: { auth: 1, rssi: -60 }, marks: ["wep"] },
    { name: "WEP and weak", network: { auth: 1, rssi: -86 }, marks: ["wep", "weak"] },
    { name: "open", network: { auth: 0, rssi: -60 }, marks: ["open"] },
    { name: "open and weak", network: { auth: 0, rssi: -88 }, marks: ["open", "weak"] },
    { name: "WPA3", network: { auth: 6, rssi: -40 }, marks: ["wpa3"] },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(networkMarks(c.network), c.marks));

  test("the weak mark and the weak question agree", () => {
    for (const rssi of [-79, -80, -81, -95]) {
      const network = { ssid: "N", auth: 3, rssi };
      const asked = scanConcerns([network], { ssid: "N", pass: "secret-pass" }).questions.length > 0;
      assert.equal(networkMarks(network).includes("weak"), asked, `${rssi} dBm`);
    }
  });
});

describe("openInScan", () => {
  const networks = [{ ssid: "Cafe", auth: 0 }, { ssid: "HomeNet", auth: 3 }];
  const cases = [
    { ssid: "Cafe", open: true },
    { ssid: "cafe", open: false },
    { ssid: "HomeNet", open: false },
    { ssid: "Elsewhere", open: false },
  ];
  for (const c of cases) test(`${c.ssid}: ${c.open ? "open" : "not open"}`, () => assert.equal(openInScan(networks, c.ssid), c.open));
});

// Every security code a scan may carry: those the page knows, and any other value as unknown.
const SECURITY = [
  { auth: 0, mark: "open", withoutPassword: true },
  { auth: 1, mark: "wep", question: "wep" },
  { auth: 2 },
  { auth: 3 },
  { auth: 4 },
  { auth: 5, mark: "unsupported", refusal: "enterprise" },
  { auth: 6, mark: "wpa3", question: "wpa3" },
  { auth: 7, mark: "mixed", question: "mixed" },
  ...[8, 9, 12, 99, -1, 3.5, "3", "", null, undefined, {}].map((auth) => ({ auth, mark: "unknown", question: "unknownSecurity" })),
];
const codeName = (auth) => (auth === undefined ? "missing" : JSON.stringify(auth));

describe("each security code: its mark in the list and its concern before sending", () => {
  const withAuth = (auth, rssi) => (auth === undefined ? { ssid: "N", rssi } : { ssid: "N", rssi, auth });
  for (const c of SECURITY) {
    test(`auth ${codeName(c.auth)}`, () => {
      assert.deepEqual(networkMarks(withAuth(c.auth, -50)), c.mark ? [c.mark] : []);
      const concerns = scanConcerns([withAuth(c.auth, -50)], { ssid: "N", pass: "secret-pass" });
      const expected = c.refusal
        ? { refusal: { titleName: `${c.refusal}Title`, textName: `${c.refusal}Text`, values: { ssid: "N" } } }
        : { questions: c.question ? [{ titleName: `${c.question}Title`, textName: `${c.question}Text`, values: { ssid: "N" } }] : [],
          withoutPassword: c.withoutPassword === true };
      assert.deepEqual(concerns, expected);
    });
  }

  test("a weak WPA3 or unknown network: the security question first, then the weak one", () => {
    for (const [auth, kind, mark] of [[6, "wpa3", "wpa3"], [7, "mixed", "mixed"], [42, "unknownSecurity", "unknown"]]) {
      const network = { ssid: "Far", auth, rssi: -85 };
      assert.deepEqual(networkMarks(network), [mark, "weak"]);
      assert.deepEqual(scanConcerns([network], { ssid: "Far", pass: "secret-pass" }).questions.map((q) => q.titleName),
        [`${kind}Title`, "weakTitle"]);
    }
  });

  test("a network with a mark for its security is always asked about, and the other way round", () => {
    const quiet = new Set(["open", "unsupported"]);
    for (const c of SECURITY) {
      const network = c.auth === undefined ? { ssid: "N", rssi: -50 } : { ssid: "N", rssi: -50, auth: c.auth };
      const concerns = scanConcerns([network], { ssid: "N", pass: "secret-pass" });
      const marked = networkMarks(network).some((mark) => !quiet.has(mark));
      assert.equal(marked, (concerns.questions ?? []).length > 0, codeName(c.auth));
    }
  });
});

describe("severalAccessPoints: one name from more than one access point", () => {
  const networks = [
    { ssid: "Mesh", auth: 3, rssi: -50, accessPoints: 3 },
    { ssid: "Single", auth: 3, rssi: -60, accessPoints: 1 },
    { ssid: "Unknown", auth: 3, rssi: -60 },
  ];
  const cases = [["Mesh", true], ["Single", false], ["Unknown", false], ["mesh", false], ["Elsewhere", false]];
  for (const [ssid, several] of cases) {
    test(`${ssid}: ${several}`, () => assert.equal(severalAccessPoints(networks, ssid), several));
  }

  test("a note, never a question: the concerns before sending stay as for one access point", () => {
    assert.deepEqual(scanConcerns(networks, { ssid: "Mesh", pass: "secret-pass" }), { questions: [], withoutPassword: false });
  });
});

describe("a name missing from the scan: the question names channels 12 and 13, in every language", () => {
  const dir = new URL("../../cmd/installer/page/texts/", import.meta.url);
  const languages = readdirSync(dir).filter((file) => file.endsWith(".json"));
  test("twelve languages", () => assert.equal(languages.length, 12));
  for (const file of languages) {
    test(file, () => {
      const text = JSON.parse(readFileSync(new URL(file, dir), "utf8")).notSeenText;
      assert.match(text, /\b12\b/);
      assert.match(text, /\b13\b/);
      // Still the causes it named before: 5 GHz, a hidden network.
      assert.match(text, /5\u00a0GHz/);
    });
  }
  test("the question for a missing name", () => assert.deepEqual(
    scanConcerns([{ ssid: "HomeNet", auth: 3, rssi: -50 }], { ssid: "Home5G", pass: "secret-pass" }),
    { questions: [{ titleName: "notSeenTitle", textName: "notSeenText", values: { ssid: "Home5G" } }] }));
});
