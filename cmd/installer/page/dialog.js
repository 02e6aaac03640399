// Questions asked in the page itself rather than with the browser's confirm(): drawn in the
// page's language and look, read out as a dialog with its title and text, usable from the
// keyboard alone. The rest of the page is inert while one is open, so nothing else starts.
import { el, icon } from "./dom.js";
import { t, tNodes } from "./texts.js";

// The choice that Escape stands for; every question offers it, as BACK_CHOICE.
export const ASK_BACK = "back";
export const BACK_CHOICE = { id: ASK_BACK, textName: "backButton" };

// The keys held down now, each with the number of the press that holds it (a repeat is the
// same press).
const held = new Map();
let presses = 0;
addEventListener("keydown", (event) => {
  if (!event.repeat || !held.has(event.key)) held.set(event.key, ++presses);
}, true);
addEventListener("keyup", (event) => held.delete(event.key), true);
// A key released in another window is never seen going up.
addEventListener("blur", () => held.clear());

/**
 * Shows a modal question and resolves with the `id` of the choice taken (ASK_BACK for Escape).
 * `question`: { kind: "warn" | "err", titleName, textName, values, choices: [{ id, textName,
 * quiet }], focus: the id of the choice that has the focus first }. Focus goes back to where it
 * was when the question closes.
 */
export function ask(question) {
  const returnTo = document.activeElement;
  const dialog = questionDialog(question);
  document.body.append(dialog);
  return new Promise((resolve) => {
    const finish = (choice) => {
      if (!dialog.isConnected) return;
      if (dialog.open) dialog.close();
      dialog.remove();
      if (returnTo instanceof HTMLElement && returnTo.isConnected) returnTo.focus();
      resolve(choice);
    };
    // A question opened by a key press (Enter in a field) would take that same press, or its
    // repeats, on its focused button: a choice made by keyboard counts only once the key that
    // opened it is up. Clicks of a pointer or of assistive technology are no key press.
    const heldAtOpen = new Map(held);
    const openingKeyHeld = () => [...heldAtOpen].some(([key, press]) => held.get(key) === press);
    for (const button of dialog.querySelectorAll("button")) {
      button.addEventListener("click", (event) => {
        if (event.detail === 0 && openingKeyHeld()) return;
        finish(button.value);
      });
    }
    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      finish(ASK_BACK);
    });
    // Closed by the browser itself (a repeated Escape may be forced through): going back is safe.
    dialog.addEventListener("close", () => finish(ASK_BACK));
    dialog.addEventListener("keydown", (event) => keepFocusIn(dialog, event));
    dialog.showModal();
    dialog.querySelector(`button[value="${question.focus}"]`).focus();
  });
}

/** Tells why an entry cannot be used, in the page, and resolves once the user went back. */
export function tell(kind, titleName, textName, values = {}) {
  return ask({ kind, titleName, textName, values, choices: [BACK_CHOICE], focus: ASK_BACK });
}

// An alert dialog: it interrupts the flow and waits for an answer.
function questionDialog({ kind, titleName, textName, values = {}, choices }) {
  const dialog = el("dialog", { className: "ask " + kind, "aria-modal": "true",
    "aria-labelledby": "askTitle", "aria-describedby": "askText" },
  el("h2", { id: "askTitle" }, el("span", { className: "icon", "aria-hidden": "true" }, icon(kind)),
    el("span", {}, t(titleName))),
  el("p", { id: "askText" }, ...tNodes(textName, values)),
  el("div", { className: "choices" }, ...choices.map(({ id, textName: label, quiet }) =>
    el("button", { type: "button", value: id, className: quiet ? "quiet" : "" }, t(label)))));
  dialog.setAttribute("role", "alertdialog");
  return dialog;
}

// Tab and Shift+Tab go round the dialog's buttons instead of leaving it.
function keepFocusIn(dialog, event) {
  if (event.key !== "Tab") return;
  const stops = [...dialog.querySelectorAll("button")];
  const edge = event.shiftKey ? stops[0] : stops.at(-1);
  if (document.activeElement !== edge && dialog.contains(document.activeElement)) return;
  event.preventDefault();
  (event.shiftKey ? stops.at(-1) : stops[0]).focus();
}
