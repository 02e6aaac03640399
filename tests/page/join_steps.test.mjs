// Where joining stopped: the furthest status a unit reported, its last scan, and its home address.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  furthestStatus, inUnitRange, joinedStep, joinStep, seenInScan,
} from "../../cmd/installer/page/join_steps.js";

const HOME = "HomeNet";
const listed = (...names) => ({ phase: "listed", networks: names.map((ssid) => ({ ssid, auth: 3, rssi: -60 })), open: false });
// The scans a unit may have made before the change, and whether each heard HOME.
const SCANS = {
  "heard": { scan: listed("Neighbour", HOME), inScan: true },
  "not heard": { scan: listed("Neighbour"), inScan: false },
  "hidden networks only": { scan: { phase: "hiddenOnly", networks: [], open: false }, inScan: false },
  "nothing heard": { scan: { phase: "none", networks: [], open: false }, inScan: false },
  "no scan": { scan: { phase: "idle", networks: [], open: false }, inScan: null },
  "a failed scan": { scan: { phase: "failed", networks: [], open: false }, inScan: null },
};

/** The step named after a sequence of status answers, as the wait keeps them. */
const stepAfter = (statuses, inScan) => joinStep(statuses.reduce(furthestStatus, null), inScan);

describe("seenInScan", () => {
  for (const [name, { scan, inScan }] of Object.entries(SCANS)) {
    test(`${name}: ${inScan}`, () => assert.equal(seenInScan(scan, HOME), inScan));
  }
  test("a name differing only in case is another network", () => assert.equal(seenInScan(listed("homenet"), HOME), false));
});

describe("furthestStatus", () => {
  const cases = [
    { statuses: [], reached: null },
    { statuses: ["disconnected", "disconnected"], reached: "disconnected" },
    { statuses: ["disconnected", "connecting", "disconnected"], reached: "connecting" },
    { statuses: ["connecting", "connected", "connecting"], reached: "connected" },
    { statuses: ["connected", "got ip", "disconnected"], reached: "got ip" },
    // A status the page does not know (a newer firmware's word, or none) moves nothing.
    { statuses: ["connecting", "roaming", undefined, null], reached: "connecting" },
    { statuses: ["roaming"], reached: null },
  ];
  for (const { statuses, reached } of cases) {
    test(`${JSON.stringify(statuses)}: ${reached}`, () => assert.equal(statuses.reduce(furthestStatus, null), reached));
  }
});

describe("joinStep: status answers by scan", () => {
  // Each sequence of answers, and the step named for a scan that heard the name, one that did not,
  // and none.
  const cases = [
    { statuses: ["disconnected"], heard: "refused", notHeard: "notFound", noScan: "notJoined" },
    { statuses: ["disconnected", "disconnected", "disconnected"], heard: "refused", notHeard: "notFound", noScan: "notJoined" },
    { statuses: ["disconnected", "connecting", "disconnected"], heard: "refused", notHeard: "notJoined", noScan: "notJoined" },
    { statuses: ["connecting", "connecting"], heard: "refused", notHeard: "notJoined", noScan: "notJoined" },
    { statuses: ["connecting", "connected"], heard: "noAddress", notHeard: "noAddress", noScan: "noAddress" },
    { statuses: ["connected", "connected", "disconnected"], heard: "noAddress", notHeard: "noAddress", noScan: "noAddress" },
    // Nothing answered, or only with words the page does not know: no step is named.
    { statuses: [], heard: null, notHeard: null, noScan: null },
    { statuses: ["roaming"], heard: null, notHeard: null, noScan: null },
    // An address on another network than the one sent is no step of this join.
    { statuses: ["got ip"], heard: null, notHeard: null, noScan: null },
  ];
  for (const { statuses, heard, notHeard, noScan } of cases) {
    test(JSON.stringify(statuses), () => {
      assert.deepEqual(
        [true, false, null].map((inScan) => stepAfter(statuses, inScan)), [heard, notHeard, noScan]);
    });
  }
  test("every scan of the table names the step its answer tells", () => {
    for (const [name, { scan }] of Object.entries(SCANS)) {
      const expected = { true: "refused", false: "notFound", null: "notJoined" }[seenInScan(scan, HOME)];
      assert.equal(stepAfter(["disconnected"], seenInScan(scan, HOME)), expected, name);
    }
  });
});

describe("the home address in the unit's own range", () => {
  const cases = [
    { address: "192.168.33.1", inRange: true },
    { address: "192.168.33.120", inRange: true },
    { address: "192.168.33.255", inRange: true },
    { address: "192.168.32.255", inRange: false },
    { address: "192.168.34.0", inRange: false },
    { address: "198.51.100.71", inRange: false },
    { address: "torvik-ats-a1b2c3.local", inRange: false },
    { address: null, inRange: false },
  ];
  for (const { address, inRange } of cases) {
    test(`${address}: ${inRange ? "in" : "outside"} it`, () => {
      assert.equal(inUnitRange(address), inRange);
      assert.equal(joinedStep(address), inRange ? "ownRange" : "joined");
    });
  }
});
