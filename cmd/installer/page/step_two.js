// Step 2: the unit's name and the home network's entries sent to the unit, and the wait for it
// to join.
import { busy, changeUnderWay, freshUnit, state, unitKeys } from "./state.js";
import { $, holdFocus, spinner } from "./dom.js";
import { t } from "./texts.js";
import { renderAll } from "./screen.js";
import { shellyRpc, unitResult, waitForAddress } from "./unit_calls.js";
import { failureOf } from "./unit_answers.js";
import { NAME_MAX_BYTES } from "./entry_rules.js";
import { byteLength } from "./text_bytes.js";
import { wifiEntries } from "./wifi_checks.js";
import { colonMac, computerLeftNetworkOf } from "./networks.js";
import { CONNECTING_LIMIT_MS } from "./poll_rules.js";
import { joinStep, seenInScan } from "./join_steps.js";
import { tell } from "./dialog.js";
import { focusOutcome, report, reportConnected, reportFailure, reportNotConfirmed } from "./progress.js";
import { remember, saveSession } from "./record.js";
import { CANCELLED, endUnitWork, searchAfterChange, stopWatchingHome, watchHome } from "./home.js";
import { backToStepOne } from "./next_unit.js";
import { leaveAfterChange } from "./join.js";

// The relay's answer when the unit gave none: it could not be reached, or it did not answer.
const NO_ANSWER_STATUS = 502;
const UNAUTHORIZED_STATUS = 401;

// A unit that is done offers its next unit first: "Set up another ATS" is the bright button
// then, and sending to the same unit again the quiet one; for a unit not confirmed, the action
// that can mend it is the bright one. While the unit is searched for on the home network, the
// next unit may already be started, from the quiet button.
export function renderApply() {
  const searching = state.search?.kind === "change";
  $("anotherBtn").hidden = !(state.finished || searching) || state.applying;
  $("anotherBtn").classList.toggle("quiet", searching || state.mend !== null);
  $("applyBtn").classList.toggle("quiet", state.finished && state.mend !== "apply");
  if (changeUnderWay()) $("applyLbl").replaceChildren(spinner(), " " + t("applyingButton"));
  else $("applyLbl").textContent = t("applyButton");
}

// The line that tells each step where joining stopped, with the one action that mends it.
const STEP_LINES = { notFound: "joinNotFound", refused: "joinRefused", noAddress: "joinNoAddress", notJoined: "notJoined" };

// Not confirmed after the polls, with what they saw of why: the step where joining stopped, told
// with what mends it, and for a unit that did not join, how to send the entries again. Returns
// that step for the record, "notChecked" when the unit could not say.
function reportNotJoined(seen, ssid) {
  reportNotConfirmed(seen.seconds);
  if (seen.unreachable > seen.attempts / 2) {
    report("info", "lostUnitNetwork");
    return "notChecked";
  }
  const step = joinStep(seen.reached, seenInScan(state.scan, ssid));
  if (step === null) return "notChecked";
  const mac = colonMac(state.detection.info.mac) ?? "\u2014";
  report("info", STEP_LINES[step], { ssid: { words: ssid }, mac: { words: mac } });
  // An address pool is mended at the router: sending the same entries again would not help.
  if (step !== "noAddress") state.mend = "apply";
  return step;
}

// The name to give the unit, or null when it keeps its own: only a filled-in name that differs.
function newName() {
  const name = $("unitName").value.trim();
  return name && name !== state.detection.info.name ? name : null;
}

// Sets the unit's name first; a failure is shown and the Wi-Fi change goes on all the same.
// Returns the name the unit now has.
async function rename(name) {
  const info = state.detection.info;
  if (name === null) return info.name;
  report("info", "settingName", { name });
  try {
    await shellyRpc("Sys.SetConfig", { config: { device: { name } } });
  } catch (error) {
    report("err", "nameFailed", { message: failureOf(error) });
    // The field shows the name the unit kept, as the record will.
    $("unitName").value = typeof info.name === "string" ? info.name : "";
    return info.name;
  }
  state.detection = { ...state.detection, info: { ...info, name } };
  return name;
}

// Step 2's entries, or null when they cannot be sent as they are (the user was told why or went
// back from a question).
async function stepTwoEntries() {
  if (!$("staSsid").value.trim()) {
    await tell("warn", "ssidMissingTitle", "enterSsid");
    return null;
  }
  const name = newName();
  if (name !== null && byteLength(name) > NAME_MAX_BYTES) {
    await tell("err", "nameTooLongTitle", "unitNameTooLong", { bytes: byteLength(name), max: NAME_MAX_BYTES });
    return null;
  }
  const entries = await wifiEntries({ ssid: $("staSsid").value, pass: $("staPass").value });
  return entries === null ? null : { ...entries, name };
}

// Which unit answers at the address now: the one step 2 shows ({}), another one ({ other: its
// information }) or none ({ failure }). Every unit answers at the same default address, so the
// computer may have joined another unit's network since step 1.
async function unitAtAddress() {
  report("info", "checkingUnit");
  try {
    const info = await unitResult("Shelly.GetDeviceInfo");
    return info.id === state.detection.info.id ? {} : { other: info };
  } catch (error) {
    return { failure: error };
  }
}

// Tells why nothing was sent to a unit that did not answer at its address: most often this
// computer is no longer on the unit's own network (it went home, say), as step 1 tells it. A
// refused password and the unit's own words are told as they are; a bare HTTP status never.
async function reportNotReached(error) {
  if (error.status === UNAUTHORIZED_STATUS || error.failure?.words !== undefined) {
    reportFailure(error);
    return;
  }
  const { address } = state.unit;
  const textName = (await computerLeftNetworkOf(address)) ? "notOnUnitNetwork" : "cannotReach";
  report("err", textName, { ip: address }, true);
}

// Sends the Wi-Fi change. Returns "answered", or "unknown" when it was sent but no answer came:
// a unit may take the settings and leave its own network before its answer leaves. A refusal of
// the unit is thrown.
async function sendWifi({ ssid, pass }) {
  try {
    await shellyRpc("WiFi.SetConfig", { config: { sta: { ssid, pass, enable: true } } });
    return "answered";
  } catch (error) {
    if (error.status === NO_ANSWER_STATUS || error.status === undefined) return "unknown";
    throw error;
  }
}

// Waits for the unit on the home network and tells how it went: through the unit's own network
// first and, when that network is gone for this computer, on the home network by the unit's
// name. Returns CANCELLED when another unit was started during that search.
async function confirmJoined({ ssid }, id, unitName, sentAt) {
  report("info", "waitingForUnit");
  const searchable = unitKeys.has(id);
  const stretched = () =>
    report("info", "stillConnecting", { ssid: { words: ssid }, seconds: CONNECTING_LIMIT_MS / 1000 });
  const seen = await waitForAddress(ssid, searchable, stretched);
  const mac = colonMac(state.detection.info.mac);
  const row = { id, name: unitName, ssid, address: seen.address, time: Date.now(), mac, step: "notChecked" };
  if (seen.address === null && searchable && (seen.computerLeft || seen.lastUnreachable)) {
    const before = joinStep(seen.reached, seenInScan(state.scan, ssid)) ?? "notChecked";
    if ((await searchAfterChange({ ...row, step: before }, seen.computerLeft, sentAt)) === CANCELLED) return CANCELLED;
  } else {
    if (seen.address !== null) row.step = reportConnected(seen.address, id);
    else row.step = reportNotJoined(seen, ssid);
    remember(row);
    if (seen.address !== null && searchable) {
      // The close is offered only once the unit answers at home: the user is told how to get there.
      report("note", "closeOwnLater", { ssid: { words: ssid }, network: { marked: "network" } });
      watchHome(seen.address, id);
    }
  }
  state.finished = true;
}

function startApplying(entries) {
  const { id, name } = state.detection.info;
  endUnitWork();
  stopWatchingHome(id);
  state.answeredHome = new Map([...state.answeredHome].filter(([known]) => known !== id));
  state.applying = true;
  state.finished = false;
  state.progress = [];
  state.home = null;
  state.lookNote = null;
  state.mend = null;
  state.pending = {
    id, name: entries.name ?? name, ssid: entries.ssid, address: null, time: Date.now(),
    mac: colonMac(state.detection.info.mac), step: "notChecked",
  };
  saveSession();
  renderAll();
  holdFocus($("wifiLog"));
}

function stopApplying() {
  state.applying = false;
  state.pending = null;
  saveSession();
  renderAll();
}

// Another unit answers where the one of step 2 did: nothing is sent to it, and step 1 comes
// back for it with the reason, its address kept and its own password to enter.
function anotherUnitFound(info) {
  stopApplying();
  Object.assign(state, freshUnit(), {
    notice: { kind: "warn", textName: "otherUnit", values: { id: { words: info.id || "\u2014" } } },
  });
  $("devPass").value = "";
  $("unitName").value = "";
  backToStepOne();
}

export async function applyWifi() {
  if (busy()) return;
  const entries = await stepTwoEntries();
  if (entries === null) return;
  const before = { finished: state.finished, mend: state.mend };
  startApplying(entries);
  for (const note of entries.notes) report("info", note.textName, note.values);
  const { id } = state.detection.info;
  const found = await unitAtAddress();
  if (found.other) {
    anotherUnitFound(found.other);
    return;
  }
  if (found.failure) {
    await reportNotReached(found.failure);
    // Nothing was sent: what the last outcome offered (Look again, the next unit) still holds.
    Object.assign(state, before);
  } else {
    const unitName = await rename(entries.name);
    report("info", "settingWifi");
    try {
      const sentAt = Date.now();
      if ((await sendWifi(entries)) === "unknown") report("warn", "sentNoAnswer");
      await leaveAfterChange();
      if ((await confirmJoined(entries, id, unitName, sentAt)) === CANCELLED) return;
    } catch (error) {
      reportFailure(error);
    }
  }
  stopApplying();
  focusOutcome();
}
