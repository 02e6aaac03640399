// The calls to a unit through the relay (/api/rpc), and the wait for it to join the home network.
import { state } from "./state.js";
import { joined, resultOf } from "./unit_answers.js";
import { computerLeftNetworkOf } from "./networks.js";
import { sleep } from "./wait.js";
import { pollTimeLeft } from "./poll_rules.js";
import { furthestStatus } from "./join_steps.js";

const POLL_INTERVAL_MS = 1000;
// A poll that hangs is given up after this (the relay answers every call within 12 s, its Digest
// retry included), and the wait as a whole by the rules of poll_rules.js.
const POLL_TIMEOUT_MS = 3000;

// A failed call: what to tell the user (see resolveValue in texts.js) and the relay's HTTP status,
// so callers can tell a refused password.
export function rpcError(failure, status) {
  return Object.assign(new Error(failure.textName || failure.words), { failure, status });
}

// Sends one call through the relay to the unit in the state. A 401 always fails, whatever its
// body: a unit that refuses the password may still answer JSON. `timeoutMs`, when given, gives up
// a call that hangs.
export function shellyRpc(method, params, timeoutMs) {
  return callUnit(state.unit, method, params, { timeoutMs });
}

// The signal that ends a call: after `timeoutMs`, or when `signal` aborts, whichever comes first.
function callSignal(timeoutMs, signal) {
  const signals = [timeoutMs ? AbortSignal.timeout(timeoutMs) : null, signal].filter(Boolean);
  return signals.length > 1 ? AbortSignal.any(signals) : signals[0];
}

// Sends one call through the relay to `unit`, { address, password }, as shellyRpc does.
export async function callUnit(unit, method, params, { timeoutMs, signal } = {}) {
  const { address, password } = unit;
  const call = { ip: address, method, params: params || {} };
  if (password) {
    call.auth_user = "admin";
    call.auth_pass = password;
  }
  const response = await fetch("/api/rpc", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(call),
    signal: callSignal(timeoutMs, signal),
  });
  if (response.status === 401) throw rpcError({ textName: "wrongPasswordError" }, 401);
  const text = await response.text();
  if (response.status < 200 || response.status > 299) throw statusError(response.status, text);
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    throw rpcError({ textName: "unreadableAnswer" }, response.status);
  }
  if (answer && answer.error) {
    // The unit's or the relay's own words, shown as they came.
    const words = typeof answer.error === "string" ? answer.error : JSON.stringify(answer.error);
    throw rpcError({ words }, response.status);
  }
  return answer;
}

// Sends one call to the unit in the state, as shellyRpc does, and gives what it answered.
export async function unitResult(method, params, timeoutMs) {
  return resultOf(await shellyRpc(method, params, timeoutMs));
}

// A call answered outside 2xx: with the unit's own reason when the body is a unit's error frame
// (units answer some refusals with 400 and their frame), else the bare status, as the relay's
// own errors are not for the user.
function statusError(status, text) {
  let frame = null;
  try {
    frame = JSON.parse(text);
  } catch {
    // Not JSON: only the status is known.
  }
  if (frame && typeof frame.error === "object" && frame.error !== null) {
    return rpcError({ words: JSON.stringify(frame.error) }, status);
  }
  return rpcError({ textName: "httpStatus", values: { status } }, status);
}

// Asks the unit for its home-network address until it has one. Also tells what the polls saw,
// to explain a failure: how many did not reach the unit, how many found it still joining, the
// furthest status it reported (`reached`, null when none: where joining stopped), whether
// the last one did not reach it and, with `watchLeaving`, whether the polls ended because this
// computer left the unit's network (asking there is pointless then). `stretched` is called once
// when the polls go on past their usual end because the unit says it is connecting.
export async function waitForAddress(ssid, watchLeaving, stretched = () => {}) {
  const seen = {
    address: null, attempts: 0, unreachable: 0, joining: 0, reached: null, seconds: 0, lastUnreachable: false,
    computerLeft: false, stretched: false,
  };
  const started = Date.now();
  let connecting = false;
  const usual = () => ({ attempts: seen.attempts, elapsedMs: Date.now() - started });
  const timeLeft = () => pollTimeLeft({ ...usual(), connecting });
  while (timeLeft() > 0) {
    await sleep(POLL_INTERVAL_MS);
    const left = timeLeft();
    if (left <= 0) break;
    seen.attempts++;
    try {
      const status = await unitResult("WiFi.GetStatus", undefined, Math.min(POLL_TIMEOUT_MS, left));
      seen.lastUnreachable = false;
      seen.reached = furthestStatus(seen.reached, status?.status);
      if (joined(status, ssid)) {
        seen.address = String(status.sta_ip);
        break;
      }
      connecting = status.status === "connecting";
      if (status.status === "disconnected" || connecting) seen.joining++;
      if (connecting && !seen.stretched && pollTimeLeft({ ...usual(), connecting: false }) <= 0) {
        seen.stretched = true;
        stretched();
      }
    } catch {
      // The unit may drop off its own network while it joins the new one: try again.
      seen.unreachable++;
      seen.lastUnreachable = true;
      if (watchLeaving && (await computerLeftNetworkOf(state.unit.address))) {
        seen.computerLeft = true;
        break;
      }
    }
  }
  // What the user waited, told as it was: slow answers stretch the attempts past their count.
  seen.seconds = Math.round((Date.now() - started) / 1000);
  return seen;
}
