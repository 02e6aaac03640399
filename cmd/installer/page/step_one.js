// Step 1: finding the unit at the address given, with its device password.
import { busyBesidesSearch, changeUnderWay, freshUnit, state } from "./state.js";
import { $, callout, ds, el, holdFocus, scrollBehavior } from "./dom.js";
import { t, tNodes } from "./texts.js";
import { changed, renderAll } from "./screen.js";
import { IPV4, plainAddress, validAddress } from "./address.js";
import { colonMac, computerAddresses, computerOnNetworkOf, judgedHost } from "./networks.js";
import { rpcError, shellyRpc, unitResult } from "./unit_calls.js";
import { endUnitWork, rememberKey } from "./home.js";
import { joined } from "./unit_answers.js";
import { remember, rowOf } from "./record.js";
import { tell } from "./dialog.js";

// The relay refuses a call with this status, without trying the unit, for what it was given.
const REFUSED_CALL_STATUS = 400;

const DETECTION_FAILURES = {
  unreachable: "cannotReach", needPassword: "needDevicePassword", wrongPassword: "wrongDevicePassword",
  invalidAddress: "invalidAddress", notOnUnitNetwork: "notOnUnitNetwork", setUpBefore: "stillOnSetUpUnit",
};

export function renderDetection(redraw) {
  const { phase } = state.detection;
  $("detectBtn").textContent = t(phase === "running" ? "connectingButton" : "connectButton");
  if (changed("notice", state.notice, redraw)) {
    const { notice } = state;
    $("nextNote").replaceChildren(...(notice ? [callout(notice.kind, ...tNodes(notice.textName, notice.values))] : []));
  }
  const statusChanged = changed("deviceStatus", deviceStatus(), redraw);
  if (!changed("detection", state.detection, redraw) && !statusChanged) return;
  $("devStatus").replaceChildren(...(phase === "running"
    ? [callout("info", ...tNodes("connectingTo", { ip: state.detection.address }))] : []));
  $("devOk").replaceChildren(...(phase === "found" ? [deviceBlock(state.detection.info)] : []));
  $("devErr").replaceChildren(...(phase === "failed" ? [failureCallout(state.detection)] : []));
}

function failureCallout({ reason, address, unit }) {
  const node = callout("err", ...tNodes(DETECTION_FAILURES[reason], { ip: address, unit: { words: unit } }));
  node.tabIndex = -1;
  return node;
}

// What step 1 can still say of the unit: reached through its own network until the Wi-Fi change
// sent it elsewhere; from then on, what step 2 found of it on the home network.
function deviceStatus() {
  if (state.search?.kind === "change") return "deviceLeftOwn";
  if (!state.finished) return "deviceConnected";
  return rowOf(state.detection.info?.id)?.address ? "deviceOnHome" : "deviceNotConfirmed";
}

function deviceBlock(info) {
  const block = el("div", { className: "device" });
  if (info.name) block.append(ds(t("deviceName"), info.name));
  block.append(ds(t("deviceId"), info.id || "\u2014"));
  // For routers that admit only the devices listed by their MAC address. Before the status, which
  // stays the block's last line.
  const mac = colonMac(info.mac);
  if (mac) block.append(ds(t("deviceMac"), mac));
  const shown = deviceStatus();
  const status = ds(t("deviceStatus"), t(shown));
  status.lastChild.classList.add(shown === "deviceConnected" || shown === "deviceOnHome" ? "ok" : "warn");
  block.append(status);
  return block;
}

// A unit already in the record may have joined the home network since its row was written (a
// reload during its change leaves it not confirmed): what it now reports of its Wi-Fi, through its
// own network, updates the row. A row stays as it is when the unit has not joined its network.
async function refreshRow(id) {
  const row = rowOf(id);
  if (!row || row.address !== null) return;
  try {
    const status = await unitResult("WiFi.GetStatus");
    const address = String(status.sta_ip);
    if (joined(status, row.ssid) && IPV4.test(address)) {
      remember({ ...row, address, time: Date.now() });
    }
  } catch {
    // Not answered: the row keeps what it said.
  }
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

const PASSWORD_FAILURES = new Set(["needPassword", "wrongPassword"]);

// A unit that refused the password may be one set up before in this tab, on whose network this
// computer still is: every unit answers at the same address, and tells its id without a password.
// The unit step 2 shows is the one being worked on, not one left behind.
function setUpBefore(info, shown) {
  const row = info && info.id !== shown?.id ? rowOf(info.id) : undefined;
  return row ? { reason: "setUpBefore", unit: row.name || row.id } : null;
}

// Step 2's own state, as for a unit it has not shown.
function freshStepTwo() {
  const { progress, scan, finished, home, lookNote, mend } = freshUnit();
  return { progress, scan, finished, home, lookNote, mend };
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
  if (busyBesidesSearch() || changeUnderWay()) return;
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
  let info = null;
  try {
    info = await unitResult("Shelly.GetDeviceInfo");
    await checkPassword(info);
    // Read while Connect still runs, so step 2 never shows before its checks have them.
    const addresses = await computerAddresses();
    unitFound(info, shown);
    state.computerAddresses = addresses;
    rememberKey(info, state.unit);
    await refreshRow(info.id);
  } catch (error) {
    let reason = detectionFailure(error);
    if (reason === "unreachable") reason = await unreachableReason(address);
    const known = PASSWORD_FAILURES.has(reason) ? setUpBefore(info, shown) : null;
    Object.assign(state, { step: 1, detection: { phase: "failed", address, reason, ...known } });
  }
  renderAll();
  if (state.detection.phase === "found") {
    $("wifiCard").scrollIntoView({ behavior: scrollBehavior(), block: "start" });
    stepTwoStart().focus({ preventScroll: true });
  } else {
    $("devErr").firstChild.focus();
  }
}
