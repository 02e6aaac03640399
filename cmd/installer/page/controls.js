// What the controls show besides the steps' own areas: which step is open, which controls an
// action under way disables, and the password fields' Show/Hide.
import { busy, busyBesidesSearch, changeUnderWay, state } from "./state.js";
import { $ } from "./dom.js";
import { t } from "./texts.js";

export function renderSteps() {
  $("wifiCard").hidden = state.step !== 2;
}

// While one action runs, the controls that would start another are disabled, and while the
// Wi-Fi change is under way, so are the step-2 entries it was started with. Starting another unit
// stays possible while a unit is searched for on the home network, and ends that search; but only
// from "Set up another ATS" while the search follows a change: Connect would end it unseen, to ask
// at the address of the network the unit is leaving.
export function renderControls() {
  $("detectBtn").disabled = busyBesidesSearch() || changeUnderWay();
  $("scanBtn").disabled = busy();
  $("applyBtn").disabled = busy();
  $("anotherBtn").disabled = busyBesidesSearch();
  $("lookBtn").disabled = busy();
  $("closeOwnBtn").disabled = busy();
  for (const node of $("record").querySelectorAll("button.look")) node.disabled = busy();
  for (const node of $("wifiCard").querySelectorAll("input, .toggle, #networks button")) node.disabled = changeUnderWay();
}

export function renderToggles() {
  for (const button of document.querySelectorAll(".toggle")) {
    const field = button.dataset.for;
    const revealed = state.revealed[field];
    $(field).type = revealed ? "text" : "password";
    // The label alone tells the state; aria-pressed beside it would say it twice.
    button.textContent = t(revealed ? "hideButton" : "showButton");
    const label = { devPass: ["showDevPass", "hideDevPass"], staPass: ["showStaPass", "hideStaPass"] }[field];
    button.setAttribute("aria-label", t(label[revealed ? 1 : 0]));
  }
}

export function togglePassword(button) {
  state.revealed[button.dataset.for] = !state.revealed[button.dataset.for];
  renderToggles();
}
