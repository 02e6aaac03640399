// Closing the unit's own network once it answers at its home address, so nobody else can join
// the unit through it.
import { busy, state } from "./state.js";
import { $, holdFocus } from "./dom.js";
import { renderAll } from "./screen.js";
import { callUnit } from "./unit_calls.js";
import { failureOf, resultOf } from "./unit_answers.js";
import { report } from "./progress.js";
import { rememberOwnClosed } from "./record.js";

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
