// How long the page polls a unit for its home address: the count and the half minute, stretched
// to a minute while the unit says it is connecting.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pollTimeLeft } from "../../cmd/installer/page/poll_rules.js";

const cases = [
  { name: "the first poll", attempts: 0, elapsedMs: 0, connecting: false, left: 30000 },
  { name: "polls still to make, time still left", attempts: 14, elapsedMs: 14500, connecting: false, left: 15500 },
  { name: "the 15 polls made", attempts: 15, elapsedMs: 15500, connecting: false, left: 0 },
  { name: "slow answers use up the half minute first", attempts: 9, elapsedMs: 30000, connecting: false, left: 0 },
  { name: "past the 15 polls while connecting", attempts: 15, elapsedMs: 15500, connecting: true, left: 44500 },
  { name: "past the half minute while connecting", attempts: 25, elapsedMs: 40000, connecting: true, left: 20000 },
  { name: "connecting for a minute", attempts: 50, elapsedMs: 60000, connecting: true, left: 0 },
  { name: "connecting no more, past the 15 polls", attempts: 20, elapsedMs: 21000, connecting: false, left: 0 },
];
for (const c of cases) {
  test(`${c.name}: ${c.left > 0 ? `${c.left} ms left` : "no more polls"}`, () => {
    const left = pollTimeLeft(c);
    if (c.left > 0) assert.equal(left, c.left);
    else assert.ok(left <= 0, `${left} ms left`);
  });
}
