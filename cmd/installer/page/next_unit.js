// Step 1 again: for the next unit, or for another unit found where the one of step 2 was.
import { FRESH_ENTRIES, busyBesidesSearch, freshUnit, state } from "./state.js";
import { $, scrollBehavior } from "./dom.js";
import { renderAll } from "./screen.js";
import { endUnitWork } from "./home.js";
import { readyForNextUnit } from "./join.js";

// Room kept between a revealed element and the window's edge.
const REVEAL_MARGIN_PX = 8;

// Step 1 again with its note, on the device password to enter. Step 2 was below, so on a narrow
// screen the note would be left above the window: it is scrolled fully into view, with the
// password field when both fit, else the note first.
export function backToStepOne() {
  renderAll();
  const field = $("devPass");
  field.focus({ preventScroll: true });
  const note = $("nextNote").getBoundingClientRect();
  const bottom = field.getBoundingClientRect().bottom;
  let by = Math.max(0, bottom + REVEAL_MARGIN_PX - innerHeight);
  if (note.top - by < REVEAL_MARGIN_PX) by = note.top - REVEAL_MARGIN_PX;
  if (by !== 0) scrollBy({ top: by, behavior: scrollBehavior() });
}

// Back to step 1 for the next unit; the home network's entries stay for it. A search for the unit
// before ends here: its row stays as not confirmed, with Look again.
export function setUpAnother() {
  if (busyBesidesSearch()) return;
  endUnitWork();
  Object.assign(state, freshUnit(), { notice: { kind: "info", textName: "nextUnitReminder" }, copy: "none" });
  for (const [id, value] of Object.entries(FRESH_ENTRIES)) $(id).value = value;
  backToStepOne();
  readyForNextUnit();
}
