// The record on the page: its table, its notes and its copy as a job sheet.
import { busy, state, unitKeys } from "./state.js";
import { $, el, spinner } from "./dom.js";
import { t } from "./texts.js";
import { changed } from "./screen.js";
import { saveSession } from "./record.js";
import { OUTCOME_COLUMN, RECORD_COLUMNS, cell, recordCells, recordText } from "./record_sheet.js";

// Columns whose values are read as one piece (an id, an address, a time): never broken inside.
const WHOLE_VALUE_COLUMNS = new Set([1, 3, 5, 6]);
// Below it the record is always stacked (style.css); above it the card has its full width.
export const WIDE_SCREEN = "(min-width: 560px)";
// Above it the record's card is wider than the others (style.css), for its columns side by side.
export const WIDER_SCREEN = "(min-width: 800px)";

const shownTime = (time) => new Date(time).toLocaleTimeString(state.language, { hour: "2-digit", minute: "2-digit" });

function recordCell(row, value, column) {
  const node = el("td", {}, ...(column === OUTCOME_COLUMN ? outcomeValue(row, value) : [cell(value)]));
  node.dataset.label = t(RECORD_COLUMNS[column]);
  if (column === OUTCOME_COLUMN) node.className = row.address === null ? "warn" : "ok";
  if (WHOLE_VALUE_COLUMNS.has(column) && !(column === OUTCOME_COLUMN && row.address === null)) {
    node.classList.add("whole");
  }
  return node;
}

export function renderRecord(redraw) {
  $("recordCard").hidden = state.record.length === 0;
  if (changed("copy", state.copy, redraw)) {
    $("copyNote").textContent = { none: "", done: t("copyDone"), failed: t("copyFailed") }[state.copy];
  }
  if (changed("recordNote", state.recordNote, redraw)) {
    const note = state.recordNote;
    $("recordNote").textContent = note ? t(note.textName, note.values) : "";
  }
  // The rows' buttons follow what they offer and whether another action runs.
  const offers = changed("answeredHome", state.answeredHome, redraw);
  const closing = changed("closingRow", state.closingRow, redraw);
  const waiting = changed("recordBusy", busy(), redraw);
  if (!changed("record", state.record, redraw) && !offers && !closing && !waiting) return;
  $("record").tBodies[0].replaceChildren(...state.record.map((row) => el("tr", {},
    ...recordCells(row, t, shownTime).map((value, column) => recordCell(row, value, column)))));
  fitRecord();
}

// The outcome of a row: its address or "not confirmed", with what more is known or can be done
// below it: the unit's own network closed, the close offered once the unit answered there from
// this computer, or Look again for a unit that can be searched for.
function outcomeValue(row, value) {
  const more = [];
  if (row.address !== null && row.ownNetwork === "closed") more.push(el("span", { className: "own-closed" }, t("recordOwnClosed")));
  else if (row.address !== null && state.answeredHome.get(row.id) === row.address) more.push(closeButton(row));
  if (row.address === null && unitKeys.has(row.id)) more.push(lookButton(row));
  return more.length === 0 ? [cell(value)] : [el("span", { className: "outcome" }, cell(value), ...more)];
}

function closeButton(row) {
  const closing = state.closingRow === row.id;
  const button = el("button", { type: "button", className: "close-own quiet", disabled: busy(),
    "aria-label": t("closeOwnFor", { unit: { words: row.name || row.id } }) },
  ...(closing ? [spinner(), t("closingOwnButton")] : [t("closeOwnRowButton")]));
  button.dataset.id = row.id;
  return button;
}

function lookButton(row) {
  const button = el("button", { type: "button", className: "look quiet", disabled: busy(),
    "aria-label": t("lookAgainFor", { unit: { words: row.name || row.id } }) }, t("lookAgainButton"));
  button.dataset.id = row.id;
  return button;
}

// Side by side when every column fits with its values whole, else stacked. Measured only on a
// wide screen, after each drawing of the record and when the window crosses a width where the
// card's width changes (WIDE_SCREEN, WIDER_SCREEN).
export function fitRecord() {
  if (!matchMedia(WIDE_SCREEN).matches) return;
  const table = $("record");
  table.classList.add("side-by-side");
  if (table.scrollWidth > table.parentElement.clientWidth) table.classList.remove("side-by-side");
}

export async function copyRecord() {
  try {
    await navigator.clipboard.writeText(recordText(state.record, t));
    state.copy = "done";
    state.record = state.record.map((row) => ({ ...row, copied: true }));
    saveSession();
  } catch {
    state.copy = "failed";
  }
  renderRecord();
}
