// Step 2's messages: what is under way, how the change ended, and what to do next.
import { state } from "./state.js";
import { $, callout, el } from "./dom.js";
import { t, tNodes } from "./texts.js";
import { IPV4 } from "./address.js";
import { failureOf } from "./unit_answers.js";
import { joinedStep } from "./join_steps.js";
import { shownRange } from "./networks.js";
import { UNIT_OWN_RANGE } from "./vendor.js";

// Lines that tell of work under way: each holds only until the next line, which takes its place,
// so what stays above an outcome still holds when the work is over.
const UNDER_WAY = new Set([
  "checkingUnit", "settingName", "settingWifi", "waitingForUnit", "stillConnecting", "computerLeft", "searchingAtHome",
  "answerNotYet", "closingOwn", "leavingUnitNetwork",
]);

export function report(kind, textName, values = {}, outcome = false) {
  const entry = { kind, textName, values, outcome };
  const last = state.progress.length - 1;
  if (last >= 0 && UNDER_WAY.has(state.progress[last].textName)) state.progress[last] = entry;
  else state.progress.push(entry);
  renderProgress();
}

// Drops the lines named `textNames`, once what they tell no longer holds.
export function dropLines(textNames) {
  state.progress = state.progress.filter((entry) => !textNames.includes(entry.textName));
}

function progressEntry({ kind, textName, values, outcome }) {
  if (kind === "link") {
    return el("p", { className: "open-unit" },
      el("a", { href: values.url, target: "_blank", rel: "noopener noreferrer" }, t(textName, values)));
  }
  if (kind === "note") return el("p", { className: "open-note" }, t(textName, values));
  const node = callout(kind, ...tNodes(textName, values));
  if (outcome) node.tabIndex = -1;
  return node;
}

// The state entry each drawn message shows.
const drawnEntries = new WeakMap();

// Draws only the messages that are new or took another's place, so a screen reader hears each
// once; `redraw` draws them all again (after a change of language).
export function renderProgress(redraw = false) {
  const log = $("wifiLog");
  if (redraw) log.replaceChildren();
  state.progress.forEach((entry, index) => {
    const node = log.children[index];
    if (node && drawnEntries.get(node) === entry) return;
    const fresh = progressEntry(entry);
    drawnEntries.set(fresh, entry);
    if (node) node.replaceWith(fresh);
    else log.append(fresh);
  });
  while (log.childElementCount > state.progress.length) log.lastElementChild.remove();
}

export function focusOutcome() {
  const index = state.progress.findIndex((entry) => entry.outcome);
  if (index >= 0) $("wifiLog").children[index].focus();
}

// The unit on the home network at `address`; `byName` when this computer found it there by its
// name rather than from the unit's own network. Returns the step it reached for the record.
export function reportConnected(address, id, byName = false) {
  if (byName) report("ok", "connectedByName", { ip: address, name: { words: `${id}.local` } }, true);
  else report("ok", "connectedWithIp", { ip: address }, true);
  const step = joinedStep(address);
  if (step === "ownRange") report("warn", "homeInUnitRange", { ip: address, range: shownRange(UNIT_OWN_RANGE) });
  report("info", "nextPortal", { portal: { marked: "portalBold" } });
  // Linked only when it is an address: the unit's answer is not to pick where the link leads. Never
  // by its name either: the browser would go wherever answers to <id>.local then, and the user
  // would type the password there.
  if (!IPV4.test(address)) return step;
  report("link", "openUnit", { url: "http://" + address });
  // Found by its name, the unit was just reached from where the computer is now.
  if (!byName) report("note", "openUnitNote");
  return step;
}

// The outcome when the unit was not seen on the home network within `seconds`; the caller tells
// why after it.
export function reportNotConfirmed(seconds) {
  report("warn", "notConfirmed", { seconds }, true);
}

// The outcome of a change that failed with `error`.
export function reportFailure(error) {
  report("err", "failed", { message: failureOf(error) }, true);
}
