// The unit on the home network: found there by its name when this computer lost the unit's own
// network while the unit switched over, looked for again on request, and watched for at the home
// address it reported, so that its own network may be closed (own_network.js) once it answers.
import { busy, changeUnderWay, state, unitKeys } from "./state.js";
import { $, holdFocus, scrollBehavior, spinner } from "./dom.js";
import { t } from "./texts.js";
import { changed, renderAll } from "./screen.js";
import { IPV4, LOCAL_NAME } from "./address.js";
import {
  computerAddresses, computerOnNetworkOf, judgedHost, neighbourOf, networkHolds, plainMac, sameMac,
} from "./networks.js";
import { callUnit } from "./unit_calls.js";
import { joined, resultOf } from "./unit_answers.js";
import { dropLines, focusOutcome, report, reportConnected, reportNotConfirmed } from "./progress.js";
import { remember, rowOf, saveSession } from "./record.js";
import { sleep } from "./wait.js";
import { joinedStep } from "./join_steps.js";

// How long after the Wi-Fi change the page keeps looking for the unit on the home network: a unit
// takes some seconds to join, and the computer as long again to rejoin the home network.
const HOME_SEARCH_MS = 90000;
// Between two searches that found nothing; each search itself takes some 5 s when nobody answers.
const SEARCH_PAUSE_MS = 2000;
// How often the page asks where the computer is while it waits for it to come home.
const HOME_WATCH_MS = 2000;
// How often the time passed in the search is shown anew.
const SEARCH_CLOCK_MS = 1000;
// The lines that tell how the search after the change is going; the outcome takes their place.
const SEARCH_LINES = new Set(["computerLeft", "searchingAtHome", "answerNotYet"]);
// The lines that wait for the unit to answer at home; they no longer hold once it has.
const UNTIL_HOME_LINES = ["openUnitNote", "closeOwnLater"];

// What a search gives when another unit was started meanwhile.
export const CANCELLED = Symbol("cancelled");

// The work that runs for the unit of step 2 in the background (the search for it); starting
// another unit ends it.
let unitWork = new AbortController();
// The watch for each unit's home address, by id: it outlives step 2, so that a unit set up before
// may still have its own network closed from its row once this computer is home.
const homeWatches = new Map();

// Keeps what a search needs of a unit found at an address the page can judge, from its device
// information `info` and the `unit` it was reached as; see unitKeys.
export function rememberKey({ id, mac }, unit) {
  if (judgedHost(unit.address) !== null && LOCAL_NAME.test(String(id))) {
    unitKeys.set(id, { password: unit.password, mac: plainMac(mac) });
  } else {
    unitKeys.delete(id);
  }
}

// Ends the background work for the unit of step 2. A search right after its Wi-Fi change leaves
// its row as not confirmed, where Look again can take it up later.
export function endUnitWork() {
  unitWork.abort();
  unitWork = new AbortController();
  const { search } = state;
  if (search?.kind === "change" && state.pending) remember(state.pending);
  if (search?.kind === "change") state.pending = null;
  if (search?.kind === "look") setLookNote(search.from, null);
  state.search = null;
  saveSession();
}

const isCurrentUnit = (id) => state.step === 2 && state.detection.info?.id === id;

// The id that whoever is at `address` gives as its own, or null when nothing answered. Units tell
// their device information without a password, and none is sent: the address may not be the unit.
async function idAt(address, signal) {
  try {
    const answer = await callUnit({ address, password: "" }, "Shelly.GetDeviceInfo", {}, { signal });
    return String(resultOf(answer).id ?? "\u2014");
  } catch {
    return null;
  }
}

// Whether the unit answers at `address` with its own id.
async function answersAt(address, id, signal) {
  return (await idAt(address, signal)) === id;
}

// Whether the unit, at an address confirmed as its own, answers to its password that it has
// joined the home network `ssid`.
async function joinedAt(address, { id, password, ssid }, signal) {
  try {
    const reply = await callUnit({ address, password }, "WiFi.GetStatus", {}, { signal });
    if ("src" in reply && reply.src !== id) return false;
    const status = resultOf(reply);
    return joined(status, ssid) && IPV4.test(String(status.sta_ip));
  } catch {
    return false;
  }
}

// One search for the unit `id` on the home network `ssid` by its name, with what step 1 learnt of
// it through its own protected network (its `password` and `mac`). The id is public, so anything
// on the home network may answer to the name with it: the address the name led to is the unit's
// only once this computer sees the unit's own link-layer address there. Gives { address } once
// it is and the unit answers there, to its password, that it has joined; { unconfirmed: address }
// when the unit's id answered there from another link-layer address or one this computer cannot
// see (a host posing as the unit, or the unit behind a router or a range extender), which gets no
// password; { other } when another unit answered to the name; else {}.
async function findAtHome(target, signal) {
  const { id, mac } = target;
  // The program looks the name up once; every later call goes to the address it gave.
  const named = await neighbourOf(`${id}.local`, signal);
  if (named === null) return {};
  const { address } = named;
  const answered = await idAt(address, signal);
  if (answered === null) return {};
  if (answered !== id) return { other: answered };
  // The call just made had this computer learn the link-layer address of `address`.
  if (!sameMac((await neighbourOf(address, signal))?.mac, mac)) return { unconfirmed: address };
  return (await joinedAt(address, target, signal)) ? { address } : {};
}

// Searches for the unit by its name until it is confirmed or `until` has passed; CANCELLED when
// `signal` aborted. Tells of the last address found but not confirmed, and of another unit that
// answered to the name, if any; `onMiss` hears how each search that did not confirm it ended.
async function searchAtHome(target, until, signal, onMiss = async () => {}) {
  let missed = {};
  for (;;) {
    const found = await findAtHome(target, signal);
    if (signal.aborted) return CANCELLED;
    if (found.address) return found;
    missed = { other: found.other ?? missed.other, unconfirmed: found.unconfirmed ?? missed.unconfirmed };
    await onMiss(found);
    if (signal.aborted) return CANCELLED;
    if (Date.now() + SEARCH_PAUSE_MS >= until) return missed;
    await sleep(SEARCH_PAUSE_MS);
    if (signal.aborted) return CANCELLED;
  }
}

// Whether this computer has an address on a network other than the unit's own at `ownHost`
// (loopback and self-assigned addresses are none); null when that cannot be told.
async function computerOnOtherNetwork(ownHost) {
  const addresses = await computerAddresses();
  if (addresses === null) return null;
  return addresses.some((entry) => !/^(127|169\.254)\./.test(String(entry.address)) &&
    (ownHost === null || !networkHolds(entry, ownHost)));
}

// The search right after the Wi-Fi change, when the polls through the unit's own network gave no
// address: tells why (at once when the computer left that network), then looks for the unit on
// the home network up to HOME_SEARCH_MS after the change was sent, with the time passed shown and
// the line changed once the computer is on a network where the unit does not answer; records how
// it ended.
export async function searchAfterChange(row, computerLeft, sentAt) {
  const { id, ssid } = row;
  const signal = unitWork.signal;
  const name = { words: `${id}.local` };
  const ownHost = judgedHost(state.unit.address);
  const values = { ssid: { words: ssid }, name };
  const first = computerLeft ? "computerLeft" : "searchingAtHome";
  report("info", first, values);
  state.applying = false;
  state.search = { kind: "change", id, from: "outcome", sentAt };
  renderAll();
  const clock = setInterval(renderClock, SEARCH_CLOCK_MS);
  let onNetwork = false;
  // What answered to the name, if anything, is told at the end; until then the line says only
  // where the computer is.
  const onMiss = async (found) => {
    onNetwork = (await computerOnOtherNetwork(ownHost)) === true;
    if (found.unconfirmed || found.other) return;
    const line = onNetwork ? "answerNotYet" : first;
    if (state.progress.at(-1)?.textName !== line) report("info", line, values);
  };
  const found = await searchAtHome({ id, ssid, ...unitKeys.get(id) }, sentAt + HOME_SEARCH_MS, signal, onMiss);
  clearInterval(clock);
  if (found === CANCELLED) return CANCELLED;
  state.search = null;
  dropLines([...SEARCH_LINES]);
  let { step } = row;
  if (found.address) {
    step = reportConnected(found.address, id, true);
    answeredHome(id, found.address);
  } else {
    reportSearchMissed(found, { ...values, seconds: Math.round((Date.now() - sentAt) / 1000) }, onNetwork);
  }
  // An address not confirmed is not the unit's: the row says so, without it.
  remember({ ...row, address: found.address ?? null, time: Date.now(), step });
  return undefined;
}

// How a search after the change that found no confirmed unit ended. When this computer was on a
// network where the unit did not answer, the likeliest reason is that the unit did not join.
function reportSearchMissed(found, values, onNetwork) {
  if (found.unconfirmed) {
    report("warn", "foundNotConfirmed", { ip: found.unconfirmed, name: values.name }, true);
    report("info", "notConfirmedWhy");
  } else {
    reportNotConfirmed(values.seconds);
    report("info", onNetwork ? "notFoundOnNetwork" : "notFoundAtHome", values);
    // On a network where the unit does not answer, it most likely did not join: sending again
    // mends that; otherwise the computer is not home yet, and Look again does.
    state.mend = onNetwork ? "apply" : "look";
  }
  if (found.other) report("info", "otherUnitByName", { id: { words: found.other }, name: values.name });
}

// The time passed in the search after the change, with its limit.
function renderClock() {
  const { search } = state;
  const text = search?.kind === "change"
    ? t("searchTime", { seconds: Math.round((Date.now() - search.sentAt) / 1000), limit: HOME_SEARCH_MS / 1000 }) : "";
  if ($("searchClock").textContent !== text) $("searchClock").textContent = text;
  $("searchClock").hidden = text === "";
}

// The unit `id` answered at its home address `address` from this computer, confirmed: its row may
// offer the close of its own network, and step 2 too while it shows that unit.
function answeredHome(id, address) {
  state.answeredHome = new Map(state.answeredHome).set(id, address);
  if (!isCurrentUnit(id)) return;
  dropLines(UNTIL_HOME_LINES);
  state.home = { address, own: "open" };
}

// False when this computer sees at `address` another link-layer address than `mac`, the unit's
// own; an address the unit reported itself is taken when either of them is unknown.
async function notAnother(address, mac, signal) {
  const seen = plainMac((await neighbourOf(address, signal))?.mac);
  return seen === null || mac === null || seen === mac;
}

// How the unit `id` answers at `address`: "confirmed" when with its id, and this computer sees
// there no other link-layer address than the one it reported through its own network (only then
// may its password go there); "silent" when nothing answers; "other" for anything else.
async function answerAtHome(address, id, signal) {
  const mac = unitKeys.get(id)?.mac ?? null;
  const answered = await idAt(address, signal);
  if (answered === null) return "silent";
  return answered === id && (await notAnother(address, mac, signal)) ? "confirmed" : "other";
}

// Whether the unit `id` answers at `address` as answerAtHome confirms it.
export async function confirmedAtHome(address, id, signal) {
  return (await answerAtHome(address, id, signal)) === "confirmed";
}

// The step of the unit `id` in its row, if it has one, as `step` (given the row's step so far).
function rememberStep(id, step) {
  const row = rowOf(id);
  if (row && row.step !== step(row.step)) remember({ ...row, step: step(row.step) });
}

// Waits, in the background, until this computer is on the network of the home address the unit
// reported through its own network and the unit answers there with its id; after another host
// answered, it asks again only when the computer's networks changed. Nothing answering there
// while this computer is on that network is told (see notAnswering) and asked again at each turn:
// the unit may yet answer, or the computer move. It goes on after step 2 moved to another unit; a new change for the same
// unit ends it.
export async function watchHome(address, id) {
  stopWatchingHome(id);
  const watch = new AbortController();
  homeWatches.set(id, watch);
  const { signal } = watch;
  let tried = null;
  while (!signal.aborted) {
    const addresses = await computerAddresses();
    const now = JSON.stringify(addresses);
    if (addresses !== null && now !== tried && addresses.some((entry) => networkHolds(entry, address))) {
      const answer = await answerAtHome(address, id, signal);
      if (signal.aborted) return;
      if (answer === "confirmed") {
        homeWatches.delete(id);
        offerClose(id, address);
        return;
      }
      // A silence is asked again at the next turn: the first call after the computer came home
      // may miss a unit that is there.
      if (answer === "silent") notAnswering(id, address);
      else tried = now;
    }
    await sleep(HOME_WATCH_MS);
  }
}

// Ends the watch for the home address of the unit `id`, if one runs.
export function stopWatchingHome(id) {
  homeWatches.get(id)?.abort();
  homeWatches.delete(id);
}

// The unit reported `address` as its home address, this computer is on that network and nothing
// answers there: a guest network that keeps its devices apart, or another subnet of the same
// name. Told once in step 2 while it shows the unit, and in its row.
function notAnswering(id, address) {
  rememberStep(id, () => "unreachable");
  if (isCurrentUnit(id) && !state.progress.some((entry) => entry.textName === "homeUnreachable")) {
    // The computer is home, yet the link and the close it awaited do not work there.
    dropLines(UNTIL_HOME_LINES);
    report("warn", "homeUnreachable", { ip: address });
  }
  renderAll();
}

// The unit answers at home: said in step 2's messages, which are announced, with the offer to
// close its own network brought into view when step 2 shows it. Then its name is looked up once.
function offerClose(id, address) {
  answeredHome(id, address);
  // An answer ends what a silence before it told.
  rememberStep(id, (step) => (step === "unreachable" ? joinedStep(address) : step));
  if (isCurrentUnit(id)) {
    dropLines(["homeUnreachable"]);
    report("ok", "answersAtHome", { ip: address });
  }
  renderAll();
  if (isCurrentUnit(id) && !$("ownOffer").hidden) {
    $("ownOffer").scrollIntoView({ behavior: scrollBehavior(), block: "nearest" });
  }
  checkName(id, address);
}

// Whether the unit that answered at `address` answers to its name there too: a home network that
// blocks multicast DNS leaves only the address, which is said, and the row keeps the address. A
// loopback address is not asked about (nothing of the home network is there).
async function checkName(id, address) {
  if (judgedHost(address) === null) return;
  const named = await neighbourOf(`${id}.local`);
  if (named?.address === address) return;
  rememberStep(id, (step) => (step === "joined" ? "noName" : step));
  if (isCurrentUnit(id) && state.home?.address === address) {
    report("info", "homeNoName", { ip: address, name: { words: `${id}.local` } });
  }
  renderAll();
}

// The note that tells how a Look again went, in step 2 or in the record.
function setLookNote(from, note) {
  if (from === "outcome") state.lookNote = note;
  else state.recordNote = note;
}

// Whether the unit of the row can be asked through its own network: it is the unit of step 2, and
// this computer is still on the network of the address it was reached at.
async function onOwnNetwork(row) {
  if (!isCurrentUnit(row.id) || state.unit === null) return false;
  const host = judgedHost(state.unit.address);
  return host !== null && (await computerOnNetworkOf(host)) === true;
}

// The unit of step 2 asked through its own network whether it has joined its home network since:
// { address } when it has, { notYet } when it answers there without having joined, null when
// it does not answer there with its id.
async function askOnOwnNetwork(row, signal) {
  const { unit } = state;
  if (!(await answersAt(unit.address, row.id, signal))) return null;
  try {
    const status = resultOf(await callUnit(unit, "WiFi.GetStatus", {}, { signal }));
    return joined(status, row.ssid) && IPV4.test(String(status.sta_ip)) ? { address: String(status.sta_ip), own: true }
      : { notYet: true };
  } catch {
    return null;
  }
}

// Look again, for the unit of a row that is not confirmed: through the unit's own network while
// this computer is still on it, else one search on the home network by its name. Found, the row
// gets the address; for the unit of step 2 the outcome becomes "Connected".
export async function lookAgain(id, from) {
  const row = rowOf(id);
  const key = unitKeys.get(id);
  if (busy() || !row || !key || row.address !== null) return;
  const signal = unitWork.signal;
  const values = { unit: { words: row.name || row.id }, name: { words: `${id}.local` }, ssid: { words: row.ssid } };
  state.search = { kind: "look", id, from };
  const own = await onOwnNetwork(row);
  if (signal.aborted) return;
  setLookNote(from, { textName: own ? "askingOnOwnNetwork" : "lookingAtHome", values });
  renderAll();
  const noteArea = from === "outcome" ? $("lookNote") : $("recordNote");
  holdFocus(noteArea);
  const target = { id, ssid: row.ssid, ...key };
  const found = (own ? await askOnOwnNetwork(row, signal) : null) ?? (await findAtHome(target, signal));
  if (signal.aborted) return;
  state.search = null;
  if (found.address) lookFound(row, found, from, values);
  else setLookNote(from, lookMissed(found, values));
  renderAll();
  if (found.address && isCurrentUnit(id)) focusOutcome();
  else holdFocus(noteArea);
}

// The unit found at `address`: by its name at home, or as it told through its own network (`own`).
function lookFound(row, { address, own = false }, from, values) {
  remember({ ...row, address, step: joinedStep(address) });
  setLookNote(from, { textName: "foundAgain", values: { ...values, ip: address } });
  if (isCurrentUnit(row.id)) {
    state.lookNote = null;
    state.progress = [];
    state.mend = null;
    reportConnected(address, row.id, !own);
  }
  // Reported through its own network, it has not yet answered at home from this computer.
  if (own) watchHome(address, row.id);
  else answeredHome(row.id, address);
}

// What a Look again that did not confirm the unit tells: where it answered without being
// confirmed, that another unit answered, or that nothing did.
function lookMissed(found, values) {
  if (found.notYet) return { textName: "notJoinedYet", values };
  if (found.unconfirmed) return { textName: "foundAgainNotConfirmed", values: { ...values, ip: found.unconfirmed } };
  if (found.other) return { textName: "otherUnitByName", values: { ...values, id: { words: found.other } } };
  return { textName: "notFoundAgain", values };
}

// Step 2's part below the outcome: the offer to close the unit's own network, Look again for a
// unit not confirmed, and what the last Look again found.
export function renderHome(redraw) {
  const { home } = state;
  const currentRow = state.step === 2 ? rowOf(state.detection.info?.id) : null;
  $("ownOffer").hidden = home === null || home.own === "closed" || changeUnderWay();
  if (home?.own === "closing") $("closeOwnBtn").replaceChildren(spinner(), t("closingOwnButton"));
  else $("closeOwnBtn").textContent = t("closeOwnButton");
  const lookable = state.finished && currentRow?.address === null && unitKeys.has(currentRow.id);
  $("lookBtn").hidden = !lookable || changeUnderWay();
  const looking = state.search?.kind === "look" && state.search.from === "outcome";
  $("lookBtn").classList.toggle("quiet", state.mend !== "look");
  if (looking) $("lookBtn").replaceChildren(spinner(), t("lookingButton"));
  else $("lookBtn").textContent = t("lookAgainButton");
  renderClock();
  if (changed("lookNote", state.lookNote, redraw)) {
    const note = state.lookNote;
    $("lookNote").textContent = note ? t(note.textName, note.values) : "";
  }
}
