// The record's rows as texts: the columns of the table on the page and the job sheet copied from
// it. `t` gives a text of the page's table by name (texts.js).

export const RECORD_COLUMNS = ["recordName", "recordId", "recordNetwork", "recordOutcome", "recordTime"];
export const OUTCOME_COLUMN = 3;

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
  return [row.name, row.id, row.ssid, row.address ?? t("recordNotConfirmed"), timeText(row.time)];
}

// The outcome column on the job sheet: the address, and whether the unit's own network was closed.
function sheetCells(row, t) {
  const cells = recordCells(row, t, sheetTime);
  if (row.address !== null && row.ownNetwork === "closed") cells[OUTCOME_COLUMN] += ` (${t("recordOwnClosed")})`;
  return cells;
}

// The record as plain text for a job sheet: a header line, then one line per unit, tab-separated.
export function recordText(rows, t) {
  const line = (values) => values.map((value) => String(value ?? "").replace(/[\t\r\n]+/g, " ")).join("\t");
  return [line(RECORD_COLUMNS.map((name) => t(name))), ...rows.map((row) => line(sheetCells(row, t)))]
    .join("\n") + "\n";
}
