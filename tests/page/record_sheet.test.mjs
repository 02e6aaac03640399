// The record's rows as the table's cells and as the job sheet's text.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { RECORD_COLUMNS, cell, recordCells, recordText, sheetTime } from "../../cmd/installer/page/record_sheet.js";

// A zone far from UTC, by hours and minutes, so a sheet told in UTC cannot pass for local time on a
// machine that keeps UTC; each test file runs in a process of its own.
process.env.TZ = "Pacific/Chatham";
// A table of texts standing in for the page's: each text as its name in brackets.
const t = (name) => `<${name}>`;
const HEADER = RECORD_COLUMNS.map(t).join("\t");
// Times made from local parts, so the cases hold in any time zone.
const at = (...parts) => new Date(...parts).getTime();
const row = (fields) => ({
  name: "Hall", id: "torvik-ats-a1b2c3", ssid: "HomeNet", address: "192.0.2.8", ownNetwork: "open",
  time: at(2026, 11, 15, 14, 5), step: "joined", mac: "02:A1:B2:C3:D4:E5", ...fields,
});
// The step and MAC cells of a unit that joined, on the sheet.
const JOINED = "<stepJoined>\t02:A1:B2:C3:D4:E5";
// A row kept in the tab's session before the step and the MAC were recorded.
const olderRow = (fields) => {
  const { step, mac, ...kept } = row(fields);
  return kept;
};

describe("sheetTime", () => {
  const cases = [
    { time: at(2026, 11, 15, 14, 5), text: "2026-12-15 14:05" },
    { time: at(2026, 0, 1, 0, 0, 59), text: "2026-01-01 00:00" },
    { time: at(2026, 11, 31, 23, 59, 59, 999), text: "2026-12-31 23:59" },
    { time: at(2027, 1, 28, 9, 7), text: "2027-02-28 09:07" },
  ];
  for (const c of cases) test(c.text, () => assert.equal(sheetTime(c.time), c.text));

  test("a time kept as text in the session reads the same", () => {
    assert.equal(sheetTime(new Date(at(2026, 11, 15, 14, 5)).toISOString()), "2026-12-15 14:05");
  });
});

describe("cell", () => {
  const cases = [[null, "\u2014"], [undefined, "\u2014"], ["", "\u2014"], [0, "0"], [" ", " "], ["Hall", "Hall"]];
  for (const [value, text] of cases) test(`${JSON.stringify(value)} shows ${text}`, () => assert.equal(cell(value), text));
});

describe("recordCells", () => {
  test("a unit on the home network, in the columns' order", () => {
    assert.deepEqual(recordCells(row({}), t, () => "then"),
      ["Hall", "torvik-ats-a1b2c3", "HomeNet", "192.0.2.8", "<stepJoined>", "02:A1:B2:C3:D4:E5", "then"]);
  });
  test("a unit not confirmed", () => {
    assert.deepEqual(recordCells(row({ address: null }), t, () => "then")[3], "<recordNotConfirmed>");
  });
  test("the columns and the cells agree in number", () => {
    assert.equal(recordCells(row({}), t, sheetTime).length, RECORD_COLUMNS.length);
    assert.equal(recordCells(olderRow({}), t, sheetTime).length, RECORD_COLUMNS.length);
  });
  // Each step a unit can reach has its words; one the page does not know, or none, shows a dash.
  const steps = [
    ["joined", "<stepJoined>"], ["ownRange", "<stepOwnRange>"], ["notFound", "<stepNotFound>"],
    ["refused", "<stepRefused>"], ["noAddress", "<stepNoAddress>"], ["notJoined", "<stepNotJoined>"],
    ["unreachable", "<stepUnreachable>"], ["noName", "<stepNoName>"], ["notChecked", "<stepNotChecked>"],
    ["toString", "\u2014"], [undefined, "\u2014"],
  ];
  for (const [step, words] of steps) {
    test(`the step ${step}: ${words}`, () => assert.equal(cell(recordCells(row({ step }), t, () => "then")[4]), words));
  }
  test("a row kept from before the step and the MAC were recorded: a dash in each", () => {
    assert.deepEqual(recordCells(olderRow({}), t, () => "then").map(cell).slice(4, 6), ["\u2014", "\u2014"]);
  });
});

describe("recordText", () => {
  const cases = [
    { name: "no units: the header alone", rows: [], lines: [HEADER] },
    { name: "units in the record's order",
      rows: [row({}), row({ name: "Kitchen", id: "torvik-ats-d4e5f6", address: "192.0.2.9" })],
      lines: [HEADER, `Hall\ttorvik-ats-a1b2c3\tHomeNet\t192.0.2.8\t${JOINED}\t2026-12-15 14:05`,
        `Kitchen\ttorvik-ats-d4e5f6\tHomeNet\t192.0.2.9\t${JOINED}\t2026-12-15 14:05`] },
    { name: "the unit's own network closed is told beside the address", rows: [row({ ownNetwork: "closed" })],
      lines: [HEADER, `Hall\ttorvik-ats-a1b2c3\tHomeNet\t192.0.2.8 (<recordOwnClosed>)\t${JOINED}\t2026-12-15 14:05`] },
    // Only an address can have been followed by closing the unit's own network.
    { name: "not confirmed, never closed", rows: [row({ address: null, ownNetwork: "closed", step: "refused" })],
      lines: [HEADER, "Hall\ttorvik-ats-a1b2c3\tHomeNet\t<recordNotConfirmed>\t<stepRefused>\t02:A1:B2:C3:D4:E5\t2026-12-15 14:05"] },
    // A name typed by the user or reported by a unit must not add columns or lines.
    { name: "tabs and line breaks inside a value become one space",
      rows: [row({ name: "Hall\t\tEast", ssid: "Home\r\nNet\n" })],
      lines: [HEADER, `Hall East\ttorvik-ats-a1b2c3\tHome Net \t192.0.2.8\t${JOINED}\t2026-12-15 14:05`] },
    { name: "missing values are empty cells, not words", rows: [row({ name: null, id: undefined })],
      lines: [HEADER, `\t\tHomeNet\t192.0.2.8\t${JOINED}\t2026-12-15 14:05`] },
    { name: "letters beyond A to Z as they are", rows: [row({ name: "Kylpyhuone ÄÖ", ssid: "Kööpenhamina" })],
      lines: [HEADER, `Kylpyhuone ÄÖ\ttorvik-ats-a1b2c3\tKööpenhamina\t192.0.2.8\t${JOINED}\t2026-12-15 14:05`] },
    // Rows kept in the tab from before, beside a new one: a dash where they know nothing.
    { name: "a row kept from before the step and the MAC", rows: [olderRow({}), row({ id: "torvik-ats-d4e5f6", step: "noName" })],
      lines: [HEADER, "Hall\ttorvik-ats-a1b2c3\tHomeNet\t192.0.2.8\t\u2014\t\u2014\t2026-12-15 14:05",
        "Hall\ttorvik-ats-d4e5f6\tHomeNet\t192.0.2.8\t<stepNoName>\t02:A1:B2:C3:D4:E5\t2026-12-15 14:05"] },
  ];
  for (const c of cases) {
    test(c.name, () => assert.equal(recordText(c.rows, t), `${c.lines.join("\n")}\n`));
  }
});
