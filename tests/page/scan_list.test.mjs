// The networks of a unit's scan as the list offers them: one per name, strongest first.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { scanOutcome, signalLevel, strongestByName } from "../../cmd/installer/page/scan_list.js";

const names = (networks) => networks.map((n) => `${n.ssid} ${n.rssi}${n.auth === undefined ? "" : ` ${n.auth}`}`);

describe("signalLevel", () => {
  // Each level's edge and the value just below it.
  const cases = [[-30, 4], [-55, 4], [-56, 3], [-67, 3], [-68, 2], [-75, 2], [-76, 1], [-100, 1]];
  for (const [rssi, level] of cases) test(`${rssi} dBm is level ${level}`, () => assert.equal(signalLevel(rssi), level));
});

describe("strongestByName", () => {
  const cases = [
    { name: "an empty scan", results: [], listed: [] },
    { name: "the strongest of a name is kept, whatever the order",
      results: [{ ssid: "HomeNet", rssi: -80, auth: 3 }, { ssid: "HomeNet", rssi: -50, auth: 4 }, { ssid: "HomeNet", rssi: -60, auth: 3 }],
      listed: ["HomeNet -50 4"] },
    { name: "a tie keeps the entry seen first",
      results: [{ ssid: "HomeNet", rssi: -60, auth: 3 }, { ssid: "HomeNet", rssi: -60, auth: 0 }],
      listed: ["HomeNet -60 3"] },
    { name: "names that tie keep the scan's order",
      results: [{ ssid: "Beta", rssi: -60 }, { ssid: "Alpha", rssi: -60 }, { ssid: "Gamma", rssi: -40 }],
      listed: ["Gamma -40", "Beta -60", "Alpha -60"] },
    { name: "hidden networks and entries without a name are left out",
      results: [{ ssid: "", rssi: -30 }, { rssi: -30 }, { ssid: null, rssi: -30 }, { ssid: 7, rssi: -30 }, { ssid: "Cafe", rssi: -90 }],
      listed: ["Cafe -90"] },
    // Names are told apart byte for byte: no folding of case, accents or spaces.
    { name: "names differing only in case, accents or spaces stay apart",
      results: [{ ssid: "Café", rssi: -70 }, { ssid: "Cafe\u0301", rssi: -60 }, { ssid: "cafe", rssi: -50 }, { ssid: "Cafe ", rssi: -40 }],
      listed: ["Cafe  -40", "cafe -50", "Cafe\u0301 -60", "Café -70"] },
    { name: "a name in letters beyond A to Z",
      results: [{ ssid: "Kööpenhamina-verkko-äö", rssi: -60 }, { ssid: "Kööpenhamina-verkko-äö", rssi: -65 }],
      listed: ["Kööpenhamina-verkko-äö -60"] },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(names(strongestByName(c.results)), c.listed));

  test("the scan itself is left as it came", () => {
    const results = [{ ssid: "B", rssi: -70 }, { ssid: "A", rssi: -50 }, { ssid: "B", rssi: -40 }];
    const copy = structuredClone(results);
    strongestByName(results);
    assert.deepEqual(results, copy);
  });
});

describe("scanOutcome", () => {
  const cases = [
    { name: "networks to list", results: [{ ssid: "HomeNet", rssi: -50 }, { ssid: "", rssi: -40 }],
      outcome: { phase: "listed", networks: [{ ssid: "HomeNet", rssi: -50, accessPoints: 1 }], open: true } },
    { name: "only hidden networks", results: [{ ssid: "", rssi: -40 }, { rssi: -50 }],
      outcome: { phase: "hiddenOnly", networks: [], open: false } },
    { name: "nothing at all", results: [], outcome: { phase: "none", networks: [], open: false } },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(scanOutcome(c.results), c.outcome));
});

describe("how many access points send each name", () => {
  const ap = (ssid, bssid, rssi = -60) => ({ ssid, bssid, auth: 3, channel: 6, rssi });
  const counted = (results) => strongestByName(results).map((n) => `${n.ssid} ${n.accessPoints}`);
  const cases = [
    { name: "one access point", results: [ap("Home", "02:00:00:00:00:01")], listed: ["Home 1"] },
    { name: "three access points of a mesh",
      results: [ap("Mesh", "02:00:00:00:00:01", -70), ap("Mesh", "02:00:00:00:00:02", -50), ap("Mesh", "02:00:00:00:00:03", -80)],
      listed: ["Mesh 3"] },
    { name: "the same access point listed twice is one",
      results: [ap("Home", "02:00:00:00:00:01", -60), ap("Home", "02:00:00:00:00:01", -62)], listed: ["Home 1"] },
    { name: "the same access point written in other case or with dashes is one",
      results: [ap("Home", "02:0a:00:00:00:01"), ap("Home", "02-0A-00-00-00-01"), ap("Home", "020A00000001")], listed: ["Home 1"] },
    { name: "a router on two bands: two access points",
      results: [ap("Home", "02:00:00:00:00:01"), ap("Home", "02:00:00:00:00:02")], listed: ["Home 2"] },
    { name: "entries without a usable bssid do not add access points",
      results: [{ ssid: "Home", auth: 3, rssi: -60 }, { ssid: "Home", bssid: "nonsense", auth: 3, rssi: -62 }], listed: ["Home 1"] },
    { name: "each name counts its own",
      results: [ap("A", "02:00:00:00:00:01", -40), ap("B", "02:00:00:00:00:02", -50), ap("B", "02:00:00:00:00:03", -55)],
      listed: ["A 1", "B 2"] },
    { name: "hidden networks are still left out, whatever their access points",
      results: [ap(null, "02:00:00:00:00:01", -30), ap("", "02:00:00:00:00:02", -30), ap("Home", "02:00:00:00:00:01", -60)],
      listed: ["Home 1"] },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(counted(c.results), c.listed));

  test("the strongest entry is still the one kept", () => {
    const [kept] = strongestByName([ap("Mesh", "02:00:00:00:00:01", -70), ap("Mesh", "02:00:00:00:00:02", -45)]);
    assert.deepEqual(kept, { ...ap("Mesh", "02:00:00:00:00:02", -45), accessPoints: 2 });
  });
});
