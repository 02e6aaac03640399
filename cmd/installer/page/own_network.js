// Closing the unit's own network once it answers at its home address, so nobody else can join
// the unit through it.
import { busy, state, unitKeys } from "./state.js";
import { $, holdFocus } from "./dom.js";
import { renderAll } from "./screen.js";
import { callUnit } from "./unit_calls.js";
import { failureOf, resultOf } from "./unit_answers.js";
import { report } from "./progress.js";
import { rememberOwnClosed, rowOf } from "./record.js";
import { confirmedAtHome } from "./home.js";

// Closes the unit's own network through its home address (through its own network the answer
// would be cut off), and holds the outcome against what the unit then reports.
export async function closeOwnNetwork() {
  if (busy() || state.home === null || state.home.own !== "open") return;
  const { id } = state.detection.info;
  const unit = { address: state.home.address, password: state.unit.password };
  state.home = { ...state.home, own: "closing" };
  report("info", "closingOwn");
  renderAll();
  holdFocus($("wifiLog"));
  const failure = await ownNetworkClosed(unit);
  state.home = { ...state.home, own: failure ? "open" : "closed" };
  if (failure) {
    report("err", "closeOwnFailed", { message: failure }, true);
  } else {
    report("ok", "ownClosed", {}, true);
    rememberOwnClosed(id);
  }
  renderAll();
  $("wifiLog").lastElementChild.focus();
}

// Closes the own network of the unit of a row of the record, one that answered at home from this
// computer before: it must answer there again, as itself, before its password goes there. The
// unit that step 2 shows is closed as step 2 does it.
export async function closeOwnNetworkOf(id) {
  const row = rowOf(id);
  const key = unitKeys.get(id);
  if (busy() || !row || !key || row.address === null || state.answeredHome.get(id) !== row.address) return;
  if (state.step === 2 && state.detection.info?.id === id && state.home?.address === row.address) {
    await closeOwnNetwork();
    return;
  }
  const unit = { unit: { words: row.name || row.id } };
  state.closingRow = id;
  state.recordNote = { textName: "closingOwnOf", values: unit };
  renderAll();
  holdFocus($("recordNote"));
  const failure = (await confirmedAtHome(row.address, id))
    ? await ownNetworkClosed({ address: row.address, password: key.password })
    : { textName: "notAnsweringAtHome", values: { ip: row.address } };
  state.closingRow = null;
  if (failure) {
    state.recordNote = { textName: "closeOwnFailedOf", values: { ...unit, message: failure } };
  } else {
    state.recordNote = { textName: "ownClosedOf", values: unit };
    rememberOwnClosed(id);
  }
  renderAll();
  holdFocus($("recordNote"));
}

// Null once the unit reports its own network off, else what went wrong.
async function ownNetworkClosed(unit) {
  try {
    await callUnit(unit, "WiFi.SetConfig", { config: { ap: { enable: false } } });
    const config = resultOf(await callUnit(unit, "WiFi.GetConfig"));
    return config?.ap?.enable === false ? null : { textName: "ownStillOpen" };
  } catch (error) {
    return failureOf(error);
  }
}
