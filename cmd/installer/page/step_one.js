// Step 1: finding the unit at the address given, with its device password.
import { busyBesidesSearch, freshUnit, state } from "./state.js";
import { $, callout, ds, el, holdFocus, scrollBehavior } from "./dom.js";
import { t, tNodes } from "./texts.js";
import { changed, renderAll } from "./screen.js";
import { plainAddress, validAddress } from "./address.js";
import { computerOnNetworkOf, judgedHost } from "./networks.js";
import { rpcError, shellyRpc, unitResult } from "./unit_calls.js";
import { endUnitWork, rememberKey } from "./home.js";
import { tell } from "./dialog.js";

// The relay refuses a call with this status, without trying the unit, for what it was given.
const REFUSED_CALL_STATUS = 400;

const DETECTION_FAILURES = {
  unreachable: "cannotReach", needPassword: "needDevicePassword", wrongPassword: "wrongDevicePassword",
  invalidAddress: "invalidAddress", notOnUnitNetwork: "notOnUnitNetwork",
};

export function renderDetection(redraw) {
  const { phase } = state.detection;
  $("detectBtn").textContent = t(phase === "running" ? "connectingButton" : "connectButton");
  if (changed("notice", state.notice, redraw)) {
    const { notice } = state;
    $("nextNote").replaceChildren(...(notice ? [callout(notice.kind, ...tNodes(notice.textName, notice.values))] : []));
  }
  if (!changed("detection", state.detection, redraw)) return;
  $("devStatus").replaceChildren(...(phase === "running"
    ? [callout("info", ...tNodes("connectingTo", { ip: state.detection.address }))] : []));
  $("devOk").replaceChildren(...(phase === "found" ? [deviceBlock(state.detection.info)] : []));
  $("devErr").replaceChildren(...(phase === "failed" ? [failureCallout(state.detection)] : []));
}

function failureCallout({ reason, address }) {
  const node = callout("err", ...tNodes(DETECTION_FAILURES[reason], { ip: address }));
  node.tabIndex = -1;
  return node;
}

function deviceBlock(info) {
  const block = el("div", { className: "device" });
  if (info.name) block.append(ds(t("deviceName"), info.name));
  block.append(ds(t("deviceId"), info.id || "\u2014"));
  const status = ds(t("deviceStatus"), t("deviceConnected"));
  status.lastChild.classList.add("ok");
  block.append(status);
  return block;
}

// Units answer their device information without a password even when protected, so a
// protected unit is asked once more with the password before step 2 opens. Only a refused
// password fails here; a unit without the method goes on as before. An empty password is not
// sent at all.
async function checkPassword(info) {
  if (info.auth_en !== true) return;
  if (!state.unit.password) throw rpcError({ textName: "wrongPasswordError" }, 401);
  try {
    await shellyRpc("WiFi.GetConfig");
  } catch (error) {
    if (error.status === 401) throw error;
  }
}

function detectionFailure(error) {
  // The relay refuses a call without trying the unit only for what it was given: the address.
  if (error && error.status === REFUSED_CALL_STATUS && error.failure.textName === "httpStatus") return "invalidAddress";
  if (!error || error.status !== 401) return "unreachable";
  return state.unit.password ? "wrongPassword" : "needPassword";
}

// Why a unit that did not answer at `address` was not reached: most often the computer is not on
// the unit's network at all, which only the program can see.
async function unreachableReason(address) {
  const host = judgedHost(address);
  if (host === null) return "unreachable";
  return (await computerOnNetworkOf(host)) === false ? "notOnUnitNetwork" : "unreachable";
}

// Step 2's own state, as for a unit it has not shown.
function freshStepTwo() {
  const { progress, scan, finished, home, lookNote } = freshUnit();
  return { progress, scan, finished, home, lookNote };
}

// Step 2 opens for the unit found, or stays as it is when it already shows that unit, so a
// second Connect does not throw away what step 2 holds.
function unitFound(info, shown) {
  if (!shown?.id || info.id !== shown.id) {
    Object.assign(state, freshStepTwo());
    $("unitName").value = typeof info.name === "string" ? info.name : "";
  }
  Object.assign(state, { step: 2, detection: { phase: "found", info }, notice: null });
}

// Step 2 starts on the first entry still to give: the network name once the unit has a name.
const stepTwoStart = () => ($("unitName").value.trim() ? $("staSsid") : $("unitName"));

export async function detect() {
  if (busyBesidesSearch()) return;
  const address = plainAddress($("ip").value);
  if (!address) {
    await tell("warn", "addressMissingTitle", "enterAddress");
    return;
  }
  endUnitWork();
  $("ip").value = address;
  state.unit = { address, password: $("devPass").value.trim() };
  if (!validAddress(address)) {
    Object.assign(state, { step: 1, detection: { phase: "failed", address, reason: "invalidAddress" } });
    renderAll();
    $("devErr").firstChild.focus();
    return;
  }
  // Step 2 stays shown while the unit is looked for again; only another unit or none changes it.
  const shown = state.step === 2 ? state.detection.info : null;
  state.detection = { phase: "running", address };
  // A scan tells what one unit sees where it stands; the entries are checked against it.
  state.scan = freshUnit().scan;
  renderAll();
  holdFocus($("devStatus"));
  try {
    const info = await unitResult("Shelly.GetDeviceInfo");
    await checkPassword(info);
    unitFound(info, shown);
    rememberKey(info, state.unit);
  } catch (error) {
    let reason = detectionFailure(error);
    if (reason === "unreachable") reason = await unreachableReason(address);
    Object.assign(state, { step: 1, detection: { phase: "failed", address, reason } });
  }
  renderAll();
  if (state.detection.phase === "found") {
    $("wifiCard").scrollIntoView({ behavior: scrollBehavior(), block: "start" });
    stepTwoStart().focus({ preventScroll: true });
  } else {
    $("devErr").firstChild.focus();
  }
}
