// "Join TORVIK-ATS for me": the program takes this computer onto the unit's own Wi-Fi network
// with the device password (the label's Wi-Fi password), and off it again once the unit was sent
// its change, so the installer need not switch networks by hand. Offered only where the program
// says it can join, and only while this computer is not known to be on the unit's network; the
// manual path always stays. The password goes to the program alone, never into the state.
import { busyBesidesSearch, changeUnderWay, state } from "./state.js";
import { $, callout, holdFocus } from "./dom.js";
import { t, tNodes } from "./texts.js";
import { changed, renderAll } from "./screen.js";
import { plainAddress } from "./address.js";
import { computerOnNetworkOf, judgedHost } from "./networks.js";
import { detect } from "./step_one.js";
import { joinFailureText, passphraseFault } from "./join_rules.js";
import { report } from "./progress.js";
import { sleep } from "./wait.js";

// How often the page asks how a join is going, and how often its time passed is shown anew.
const JOIN_POLL_MS = 1000;
const JOIN_CLOCK_MS = 1000;
// Beyond the program's own limit, the system's calls may take some seconds more; past both, the
// page stops waiting and says the join timed out.
const JOIN_MARGIN_MS = 15000;
const ACCEPTED_STATUS = 202;

// See state.join.
const joining = state.join;

async function json(response) {
  try {
    return await response.json();
  } catch {
    return {};
  }
}

// What GET /api/wifi says, or null when the program did not answer it (an older program has none).
async function wifiState() {
  try {
    const response = await fetch("/api/wifi");
    return response.ok ? await json(response) : null;
  } catch {
    return null;
  }
}

const isJoining = () => joining.phase === "joining";

// Asks the program once whether it can join, then whether to offer it.
export async function learnJoining() {
  const answer = await wifiState();
  joining.available = answer?.available === true;
  // A page reloaded while on the unit's network the program joined still takes it off later.
  joining.took = answer?.joined === true;
  const limit = Number(answer?.limitSeconds);
  if (Number.isInteger(limit) && limit > 0) joining.limitSeconds = limit;
  await refreshOffer();
}

// Offered while this computer is not known to be on the network of the unit's address as typed
// (the default one when the field holds none); a computer joined by hand sees nothing new. Drawn
// again only when that changed, so nothing else is drawn twice.
export async function refreshOffer() {
  const was = joining.offered;
  if (!joining.available) {
    joining.offered = false;
  } else {
    const host = judgedHost(plainAddress($("ip").value));
    joining.offered = host === null || (await computerOnNetworkOf(host)) !== true;
  }
  if (joining.offered !== was) renderAll();
}

// Step 1's Connect, with the offer judged again by how it ended; what a join that failed said
// gives way to how Connect went.
export async function connect() {
  if (joining.phase === "failed") Object.assign(joining, { phase: "idle", reason: null, detail: null });
  await detect();
  await refreshOffer();
}

// The program's answer to the join, once it ended: { joined } or { reason, detail }.
async function joinThroughProgram(password) {
  let response;
  try {
    response = await fetch("/api/wifi/join", {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ password }),
    });
  } catch {
    return { reason: "unavailable" };
  }
  const answer = await json(response);
  if (response.status !== ACCEPTED_STATUS) return { reason: response.status === 404 ? "unavailable" : answer.reason };
  return joinEnded();
}

// Asks how the join goes until it has ended, or until the program's limit and a margin passed.
async function joinEnded() {
  const until = joining.startedAt + joining.limitSeconds * 1000 + JOIN_MARGIN_MS;
  while (Date.now() < until) {
    await sleep(JOIN_POLL_MS);
    const answer = await wifiState();
    const last = answer?.lastJoin;
    if (answer && answer.joining !== true && last && typeof last === "object") {
      return last.joined === true ? { joined: true } : { reason: last.reason, detail: last.detail };
    }
  }
  return { reason: "timed_out" };
}

/** Joins the unit's network through the program with the device password, then connects. */
export async function joinForMe() {
  if (busyBesidesSearch() || changeUnderWay() || !joining.available) return;
  const password = $("devPass").value.trim();
  const fault = passphraseFault(password);
  if (fault !== null) {
    const reason = fault === "missing" ? "missing" : "invalid_password";
    Object.assign(joining, { phase: "failed", reason, detail: null });
    renderAll();
    $("joinErr").firstChild.focus();
    return;
  }
  Object.assign(joining, { phase: "joining", startedAt: Date.now(), reason: null, detail: null });
  renderAll();
  holdFocus($("joinStatus"));
  const clock = setInterval(renderJoinClock, JOIN_CLOCK_MS);
  const ended = await joinThroughProgram(password);
  clearInterval(clock);
  if (ended.joined) {
    Object.assign(joining, { phase: "joined", took: true, offered: false });
    await connect();
    return;
  }
  Object.assign(joining, { phase: "failed", reason: ended.reason ?? "system_refused", detail: ended.detail ?? null });
  renderAll();
  $("joinErr").firstChild.focus();
}

// Takes this computer off the unit's network when the program took it there: true once it left,
// false when leaving failed (the next unit's step 1 tries again), null when there was nothing to
// leave.
async function leaveUnitNetwork() {
  if (!joining.took) return null;
  Object.assign(joining, { phase: "idle", reason: null, detail: null });
  let left = false;
  try {
    const response = await fetch("/api/wifi/leave", { method: "POST" });
    // Nothing joined any more (the system dropped it): the computer is off that network all the same.
    left = response.ok || (await json(response)).reason === "not_joined";
  } catch {
    // Not answered: not left.
  }
  joining.took = !left;
  return left;
}

/** Right after the Wi-Fi change was sent: off the unit's network, if the program took it there. */
export async function leaveAfterChange() {
  if (!joining.took) return;
  report("info", "leavingUnitNetwork");
  const left = await leaveUnitNetwork();
  report(left ? "info" : "warn", left ? "leftUnitNetwork" : "leaveFailed");
}

/** Step 1 for the next unit: off the last unit's network, if the program took it there, and said. */
export async function readyForNextUnit() {
  const left = await leaveUnitNetwork();
  if (left !== null) {
    state.notice = left
      ? { kind: "info", textName: "leftForNextUnit" } : { kind: "warn", textName: "leaveFailedNextUnit" };
    renderAll();
  }
  await refreshOffer();
}

// The time passed in the join, with its limit.
function renderJoinClock() {
  const text = isJoining()
    ? t("joinTime", { seconds: Math.round((Date.now() - joining.startedAt) / 1000), limit: joining.limitSeconds }) : "";
  if ($("joinClock").textContent !== text) $("joinClock").textContent = text;
  $("joinClock").hidden = text === "";
}

function failureNodes() {
  const { reason, detail } = joining;
  const textName = reason === "missing" ? "joinPassMissing" : joinFailureText(reason);
  const words = [callout("err", ...tNodes(textName, { limit: joining.limitSeconds }))];
  if (detail) words.push(callout("info", ...tNodes("joinSystemSaid", { detail: { words: detail } })));
  // The manual path, whatever went wrong; not for a password that only needs typing.
  if (reason !== "missing" && reason !== "invalid_password") words.push(callout("info", ...tNodes("joinByHand")));
  words[0].tabIndex = -1;
  return words;
}

/** Step 1's offer to join the unit's network, drawn from `joining`. */
export function renderJoin(redraw) {
  const shown = joining.available === true && joining.offered && state.step === 1;
  $("joinOffer").hidden = !shown;
  // Off the unit's network, Connect cannot reach it yet: joining is the one bright next step.
  $("detectBtn").classList.toggle("quiet", shown);
  $("joinBtn").textContent = t(isJoining() ? "joiningButton" : "joinButton");
  $("joinBtn").disabled = busyBesidesSearch() || changeUnderWay();
  renderJoinClock();
  if (!changed("join", `${joining.phase}|${joining.reason}|${joining.detail}`, redraw)) return;
  $("joinStatus").replaceChildren(...(isJoining()
    ? [callout("info", ...tNodes("joiningNetwork", { limit: joining.limitSeconds }))] : []));
  $("joinErr").replaceChildren(...(joining.phase === "failed" ? failureNodes() : []));
}
