// The scan of step 2: the networks the unit sees where it stands, listed to pick the home network.
import { busy, state } from "./state.js";
import { $, el, icon, holdFocus, signalBars, spinner } from "./dom.js";
import { t } from "./texts.js";
import { changed, renderAll } from "./screen.js";
import { unitResult } from "./unit_calls.js";
import { scanOutcome, signalLevel } from "./scan_list.js";
import { networkMarks, openInScan, securityUnknown, severalAccessPoints } from "./entry_rules.js";

// What the note under the network name says in each phase of a scan.
const SCAN_NOTES = { running: "scanning", hiddenOnly: "scanOnlyHidden", none: "scanNone", failed: "scanFailed" };

// The words beside a network's name for each of its marks, and the look of each.
const MARK_TEXTS = {
  unsupported: "markUnsupported", wep: "markWep", wpa3: "markWpa3", mixed: "markMixed", unknown: "markUnknown",
  open: "markOpen", weak: "markWeak",
};
const MARK_KINDS = {
  unsupported: "err", wep: "warn", wpa3: "warn", mixed: "warn", unknown: "warn", open: "plain", weak: "warn",
};

// What a screen reader hears of a network's security after its name and signal: of a code the
// page does not know, not "secured" (its mark says what it is).
function labelName(network) {
  if (securityUnknown(network)) return "networkUnknown";
  return network.auth === 0 ? "networkOpen" : "networkSecured";
}

// Each network says what it is in words, seen and heard alike, not by its lock alone: a network
// the unit cannot join or barely hears must not look like a good one.
function networkItem(network) {
  const level = signalLevel(network.rssi);
  const secured = network.auth !== 0 && !securityUnknown(network);
  const marks = networkMarks(network);
  const bars = el("span", { className: "bars", "aria-hidden": "true" }, signalBars(level));
  // The name heard starts with the words shown, name and marks, so speech input finds it.
  const shown = [network.ssid, ...marks.map((mark) => t(MARK_TEXTS[mark]))].join(" ");
  const label = t(labelName(network), { ssid: shown, level });
  // The marks go under the name when both do not fit on a phone, never squeezing the name.
  const button = el("button", { type: "button", disabled: state.applying, "aria-label": label },
    el("span", { className: "about" }, el("span", {}, network.ssid),
      // The spaces between make the words shown read as words, as the name heard has them.
      ...marks.flatMap((mark) => [" ", el("span", { className: "mark " + MARK_KINDS[mark], "aria-hidden": "true" },
        t(MARK_TEXTS[mark]))])),
    el("span", {}, bars, secured ? el("span", { className: "lock", "aria-hidden": "true" }, icon("lock")) : ""));
  button.addEventListener("click", () => {
    $("staSsid").value = network.ssid;
    state.scan = { ...state.scan, open: false };
    renderAll();
    $("staPass").focus();
  });
  return el("li", {}, button);
}

export function renderScan(redraw) {
  const { phase, networks, open } = state.scan;
  const button = $("scanBtn");
  if (phase === "running") button.replaceChildren(spinner(), t("scanButton"));
  else button.textContent = t("scanButton");
  $("networks").hidden = !(phase === "listed" && open);
  if (!changed("scan", state.scan, redraw)) return;
  const note = SCAN_NOTES[phase];
  $("scanNote").textContent = note ? t(note) : "";
  $("networks").replaceChildren(...(phase === "listed" ? networks.map(networkItem) : []));
}

// Only on request: on some units a scan briefly drops the computer off the unit's network.
export async function scanNetworks() {
  if (busy()) return;
  state.scan = { phase: "running", networks: [], open: false };
  renderAll();
  holdFocus($("scanNote"));
  try {
    const { results } = await unitResult("WiFi.Scan");
    if (!Array.isArray(results)) throw new Error("no list of networks");
    state.scan = scanOutcome(results);
  } catch {
    state.scan = { phase: "failed", networks: [], open: false };
  }
  renderAll();
  ($("networks").hidden ? $("scanBtn") : $("networks").querySelector("button")).focus();
}

// The password field of an open network the scan listed says that none is needed.
export function renderOpenNetwork() {
  const ssid = $("staSsid").value;
  const open = state.scan.phase === "listed" && openInScan(state.scan.networks, ssid);
  $("staPass").placeholder = t(open ? "staPassNotNeeded" : "staPassPlaceholder");
  $("passNote").textContent = open ? t("openNetworkNote", { ssid }) : "";
}

export function closeNetworks() {
  state.scan = { ...state.scan, open: false };
  renderAll();
  $("staSsid").focus();
}

// Under the name's field, when the scan saw the name from several access points: a note, not a
// question, since such networks mostly work.
export function renderAccessPoints() {
  const ssid = $("staSsid").value;
  const several = state.scan.phase === "listed" && severalAccessPoints(state.scan.networks, ssid);
  $("apNote").textContent = several ? t("severalAccessPoints", { ssid }) : "";
}
