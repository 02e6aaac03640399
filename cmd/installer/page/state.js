// What the page has found and done, as plain data; the render functions draw the screen from it.
import { DEFAULT_ADDRESS } from "./vendor.js";
import { FALLBACK_LANGUAGE } from "./text_table.js";

// What the page knows of the one unit it is setting up, before anything is known of it.
export function freshUnit() {
  return {
    step: 1, // 2 once the unit was found
    // The unit the calls go to, { address, password }, captured when Connect is pressed: later
    // edits of the fields do not redirect calls already under way.
    unit: null,
    // idle | running (address) | found (info) | failed (address, reason: unreachable |
    // needPassword | wrongPassword | invalidAddress)
    detection: { phase: "idle" },
    applying: false,
    // The step-2 messages that still hold, each { kind, textName, values }; the one that tells how
    // it ended has `outcome` set.
    progress: [],
    // idle | running | listed (networks) | hiddenOnly | none | failed; `open` is false once a
    // network was picked.
    scan: { phase: "idle", networks: [], open: false },
    // Set once an attempt ended with the unit on the home network or not confirmed.
    finished: false,
    // The search for a unit on the home network by its name, while one runs: { kind: "change"
    // (right after the Wi-Fi change) | "look" (Look again), id, from: "outcome" | "record" }.
    search: null,
    // The unit of step 2 once it answered at its home address from this computer with its own id:
    // { address, own: "open" | "closing" | "closed" }; only then may its own network be closed.
    home: null,
    // What the last Look again of step 2's outcome found, { textName, values } or null.
    lookNote: null,
    // For an outcome not confirmed, the action that can mend it, drawn as the bright button:
    // "apply" (the entries corrected and sent again) or "look" (Look again); else null.
    mend: null,
    // This computer's addresses as the program told them when the unit was found, [{ address,
    // prefix, interface }], or null: read then, so that nothing waits between Apply and the checks
    // that decide whether the entries go.
    computerAddresses: null,
  };
}

// The entries of step 1 and the unit's name for a unit not yet found.
export const FRESH_ENTRIES = { ip: DEFAULT_ADDRESS, devPass: "", unitName: "" };

export const state = {
  language: FALLBACK_LANGUAGE,
  ...freshUnit(),
  // Which password fields show their characters.
  revealed: { devPass: false, staPass: false },
  // A note above step 1's fields, { kind, textName, values } or null: after "Set up another
  // ATS" the reminder to join the next unit's network, after finding another unit at the
  // address the reason step 1 is back.
  notice: null,
  // The rows of the units set up in this tab (record.js tells their shape); a new array on every
  // change. Kept in the tab's session storage with `pending`.
  record: [],
  // The row of the unit whose Wi-Fi change is under way, recorded as not confirmed should the
  // page be left before it ends.
  pending: null,
  copy: "none", // none | done | failed
  // The id of the unit whose own network is being closed from its row of the record, or null.
  closingRow: null,
  // What the last Look again of a row of the record found, { textName, values } or null.
  recordNote: null,
  // The units that answered at their home address from this computer, confirmed as in home.js,
  // by id: their rows offer to close their own networks. A new map on every change; never stored.
  answeredHome: new Map(),
  // Joining the unit's network through the program: whether the program can (null until it
  // said), its limit, whether the offer shows (this computer not known to be on the unit's
  // network), how the last join went, and whether this computer is on the unit's network because
  // the program took it there. Never the password.
  join: {
    available: null, limitSeconds: 30, offered: false,
    phase: "idle", // idle | joining (startedAt) | joined | failed (reason, detail)
    startedAt: 0, reason: null, detail: null, took: false,
  },
};

// What a search needs of each unit that can be searched for on the home network by its name: its
// device password and the link-layer address it reported through its own network (what an
// address found by the name must show to be the unit's), for this page's life only (never
// stored). A unit reached at a name or through loopback is not searched for, so it has none.
export const unitKeys = new Map();

// Only one action at a time: while one runs, nothing starts another. A search for a unit on the
// home network is the exception: starting another unit (Connect, Set up another ATS) ends it.
export const busyBesidesSearch = () => state.detection.phase === "running" || state.join.phase === "joining" ||
  state.applying || state.scan.phase === "running" || state.home?.own === "closing" || state.closingRow !== null;
export const busy = () => busyBesidesSearch() || state.search !== null;
// The Wi-Fi change is under way until its outcome is known, the search after it included.
export const changeUnderWay = () => state.applying || state.search?.kind === "change";
