// How the page reads what a unit answered and why a call failed.

// What a call answered: a unit's frame holds it in "result"; an answer without one is itself it.
export const resultOf = (answer) => answer.result ?? answer;

// What to tell the user of a failed call (see resolveValue in texts.js).
export const failureOf = (error) => (error && error.failure) || { textName: "unknownError" };

// True when a status answer shows the unit on the network it was just given: a unit that was on
// another network may report that network's old address at first.
export function joined(status, ssid) {
  if (!status || typeof status !== "object" || !status.sta_ip || status.sta_ip === "0.0.0.0") return false;
  if ("ssid" in status && status.ssid !== ssid) return false;
  if ("status" in status && status.status !== "got ip") return false;
  return true;
}
