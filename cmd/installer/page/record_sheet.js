// The record's rows as texts: the columns of the table on the page and the job sheet copied from
// it. `t` gives a text of the page's table by name (texts.js).

// The step reached and the MAC address follow the outcome, so the columns an installer knew keep
// their places; the MAC has a column of its own, as a router's list of admitted devices takes it.
export const RECORD_COLUMNS = [
  "recordName", "recordId", "recordNetwork", "recordOutcome", "recordStep", "recordMac", "recordTime",
];
export const OUTCOME_COLUMN = 3;
const STEP_COLUMN = 4;
const MAC_COLUMN = 5;

// The words for each step a unit reached (join_steps.js and home.js name them).
const STEP_TEXTS = {
  joined: "stepJoined", ownRange: "stepOwnRange", notFound: "stepNotFound", refused: "stepRefused",
  noAddress: "stepNoAddress", notJoined: "stepNotJoined", unreachable: "stepUnreachable", noName: "stepNoName",
  notChecked: "stepNotChecked",
};

// A value as its cell shows it: a dash for none.
export const cell = (value) => (value === null || value === undefined || value === "" ? "\u2014" : String(value));

// Local date and time as 2026-12-15 14:05: unambiguous on a job sheet and in a spreadsheet.
export function sheetTime(time) {
  const at = new Date(time);
  const two = (n) => String(n).padStart(2, "0");
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}`;
}

// One row of the record as its columns' texts, in the order of RECORD_COLUMNS, its time told by
// `timeText`.
export function recordCells(row, t, timeText) {
  const step = Object.hasOwn(STEP_TEXTS, row.step) ? STEP_TEXTS[row.step] : null;
  return [
    row.name, row.id, row.ssid, row.address ?? t("recordNotConfirmed"), step ? t(step) : null, row.mac ?? null,
    timeText(row.time),
  ];
}

// The outcome column on the job sheet: the address, and whether the unit's own network was closed.
// A row kept from before the step and the MAC were recorded shows a dash there, as on the page.
function sheetCells(row, t) {
  const cells = recordCells(row, t, sheetTime);
  for (const column of [STEP_COLUMN, MAC_COLUMN]) cells[column] = cell(cells[column]);
  if (row.address !== null && row.ownNetwork === "closed") cells[OUTCOME_COLUMN] += ` (${t("recordOwnClosed")})`;
  return cells;
}

// The record as plain text for a job sheet: a header line, then one line per unit, tab-separated.
export function recordText(rows, t) {
  const line = (values) => values.map((value) => String(value ?? "").replace(/[\t\r\n]+/g, " ")).join("\t");
  return [line(RECORD_COLUMNS.map((name) => t(name))), ...rows.map((row) => line(sheetCells(row, t)))]
    .join("\n") + "\n";
}
