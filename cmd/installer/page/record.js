// The record of the units set up in this tab, kept in the tab's session storage so a reload or
// Back and Forward show it again.
//
// A row: { id, name, ssid, address: the unit's home address, or null while it is not confirmed,
// time: when the outcome was known (ms since 1970), copied: whether the row went to the clipboard
// since it last changed, ownNetwork: "closed" once the unit's own network was closed, else
// absent }. `state.pending` is a row of the same shape, not yet copied, for the unit whose change
// is under way.
import { changeUnderWay, state } from "./state.js";

// Where the record and a change under way are kept for the life of the tab.
const SESSION_KEY = "torvik-ats-setup";

// The row of the unit `id`, or undefined.
export const rowOf = (id) => state.record.find((kept) => kept.id === id);

// Adds the unit to the record of this tab, or updates its row when it was set up before.
export function remember(entry) {
  const row = { ...entry, copied: false };
  const known = state.record.some((kept) => kept.id === row.id);
  state.record = known ? state.record.map((kept) => (kept.id === row.id ? row : kept)) : [...state.record, row];
  state.copy = "none";
  saveSession();
}

// The unit `id` had its own network closed: its row, if it has one, says so.
export function rememberOwnClosed(id) {
  const row = rowOf(id);
  if (row) remember({ ...row, ownNetwork: "closed" });
}

// Keeps the record and a change under way for the life of the tab; nothing once there is nothing
// to keep. The password is never kept.
export function saveSession() {
  try {
    if (state.record.length === 0 && state.pending === null) sessionStorage.removeItem(SESSION_KEY);
    else sessionStorage.setItem(SESSION_KEY, JSON.stringify({ record: state.record, pending: state.pending }));
  } catch {
    // Storage refused (a private window may): the page goes on without it.
  }
}

// What an earlier page of this tab kept; a change still under way then is recorded as not
// confirmed, since how it ended was never seen.
export function restoreSession() {
  let kept = null;
  try {
    kept = JSON.parse(sessionStorage.getItem(SESSION_KEY) || "null");
  } catch {
    return;
  }
  if (!kept || !Array.isArray(kept.record)) return;
  state.record = kept.record;
  if (kept.pending) {
    remember(kept.pending);
    state.notice = { kind: "warn", textName: "changeInterrupted", values: { unit: { words: kept.pending.name || kept.pending.id } } };
  }
}

// The browser's own question before leaving while a change is under way or rows were not copied.
export function confirmLeaving(event) {
  if (!changeUnderWay() && state.record.every((row) => row.copied)) return;
  event.preventDefault();
  event.returnValue = "";
}
