// How the page reads a unit's answers: the result inside a frame, the failure to tell, and
// whether a status shows the unit joined the home network.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { failureOf, joined, resultOf } from "../../cmd/installer/page/unit_answers.js";

const HOME = "HomeNet";

describe("joined", () => {
  const cases = [
    { name: "an address and no more", status: { sta_ip: "192.0.2.8" }, joined: true },
    { name: "the network and the state it was given", status: { sta_ip: "192.0.2.8", ssid: HOME, status: "got ip" }, joined: true },
    // A unit coming from another network reports that network's old address at first.
    { name: "an address on another network", status: { sta_ip: "192.0.2.8", ssid: "OldNet", status: "got ip" }, joined: false },
    { name: "a name that differs only in case", status: { sta_ip: "192.0.2.8", ssid: "homenet" }, joined: false },
    { name: "a name with a trailing space", status: { sta_ip: "192.0.2.8", ssid: `${HOME} ` }, joined: false },
    { name: "a name that is present but empty", status: { sta_ip: "192.0.2.8", ssid: "" }, joined: false },
    { name: "still connecting", status: { sta_ip: "192.0.2.8", status: "connecting" }, joined: false },
    { name: "disconnected", status: { sta_ip: "192.0.2.8", ssid: HOME, status: "disconnected" }, joined: false },
    { name: "0.0.0.0, which is no address", status: { sta_ip: "0.0.0.0", ssid: HOME, status: "got ip" }, joined: false },
    { name: "no address", status: { ssid: HOME, status: "got ip" }, joined: false },
    { name: "a null address", status: { sta_ip: null, ssid: HOME, status: "got ip" }, joined: false },
    { name: "an empty address", status: { sta_ip: "", ssid: HOME }, joined: false },
    { name: "null", status: null, joined: false },
    { name: "a string", status: "got ip", joined: false },
    { name: "a number", status: 1, joined: false },
  ];
  for (const c of cases) test(`${c.name}: ${c.joined ? "joined" : "not joined"}`, () => assert.equal(joined(c.status, HOME), c.joined));

  test("a non-ASCII name must match exactly, in the same normal form", () => {
    assert.equal(joined({ sta_ip: "192.0.2.8", ssid: "Café" }, "Café"), true);
    assert.equal(joined({ sta_ip: "192.0.2.8", ssid: "Cafe\u0301" }, "Café"), false);
  });
});

describe("resultOf", () => {
  const cases = [
    { name: "a unit's frame", answer: { id: 1, result: { sta_ip: "192.0.2.8" } }, result: { sta_ip: "192.0.2.8" } },
    { name: "an answer without a frame", answer: { sta_ip: "192.0.2.8" }, result: { sta_ip: "192.0.2.8" } },
    { name: "a frame whose result is null", answer: { id: 1, result: null }, result: { id: 1, result: null } },
    // A result that is there but false is the result, not the frame.
    { name: "a frame whose result is false", answer: { id: 1, result: false }, result: false },
    { name: "a frame whose result is 0", answer: { id: 1, result: 0 }, result: 0 },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(resultOf(c.answer), c.result));
});

describe("failureOf", () => {
  const unknown = { textName: "unknownError" };
  const cases = [
    { name: "a call's failure", error: { failure: { textName: "wrongPasswordError" } }, failure: { textName: "wrongPasswordError" } },
    { name: "a unit's words", error: { failure: { words: "busy" } }, failure: { words: "busy" } },
    { name: "an error without one", error: new TypeError("Failed to fetch"), failure: unknown },
    { name: "nothing thrown", error: undefined, failure: unknown },
    { name: "null thrown", error: null, failure: unknown },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(failureOf(c.error), c.failure));
});
