// The unit on the home network: found there by its name when this computer lost the unit's own
// network while the unit switched over, looked for again on request, and its own network closed
// once it answers at home. Function declarations, and constants read only once the page is in use.

// How long after the Wi-Fi change the page keeps looking for the unit on the home network: a unit
// takes some seconds to join, and the computer as long again to rejoin the home network.
const HOME_SEARCH_MS = 90000;
// Between two searches that found nothing; each search itself takes some 5 s when nobody answers.
const SEARCH_PAUSE_MS = 2000;
// How often the page asks where the computer is while it waits for it to come home.
const HOME_WATCH_MS = 2000;

// What a search gives when another unit was started meanwhile.
const CANCELLED = Symbol("cancelled");

// The work that runs for the unit of step 2 in the background (the search for it, the watch for
// its home address); starting another unit ends it.
let unitWork = new AbortController();

// Keeps what a search needs of a unit found at an address the page can judge; see unitKeys.
function rememberKey(id, unit) {
  if (judgedHost(unit.address) !== null && LOCAL_NAME.test(String(id))) unitKeys.set(id, { password: unit.password });
  else unitKeys.delete(id);
}

// Ends the background work for the unit of step 2. A search right after its Wi-Fi change leaves
// its row as not confirmed, where Look again can take it up later.
function endUnitWork() {
  unitWork.abort();
  unitWork = new AbortController();
  const { search } = state;
  if (search?.kind === "change" && state.pending) remember(state.pending);
  if (search?.kind === "change") state.pending = null;
  if (search?.kind === "look") setLookNote(search.from, null);
  state.search = null;
  saveSession();
}

// True when this computer has no address on the network of the unit of step 2.
async function computerLeftUnitNetwork() {
  const host = judgedHost(state.unit.address);
  return host !== null && (await computerOnNetworkOf(host)) === false;
}

const isCurrentUnit = (id) => state.step === 2 && state.detection.info?.id === id;

// Whether the unit answers at `address` with its own id.
async function answersAt(address, id, password, signal) {
  try {
    const answer = await callUnit({ address, password }, "Shelly.GetDeviceInfo", {}, { signal });
    return (answer.result ?? answer).id === id;
  } catch {
    return false;
  }
}

// One search for the unit `id` on the home network `ssid` by its name: { address, verified }
// once it answers there with its id and reports its address on that network (verified when it
// also answered at that address), { other } when another unit answered to the name, else {}.
// The address comes from the unit itself, since the relay keeps what the name resolved to.
async function findAtHome({ id, password, ssid }, signal) {
  const named = { address: `${id}.local`, password };
  try {
    const answer = await callUnit(named, "Shelly.GetDeviceInfo", {}, { signal });
    const info = answer.result ?? answer;
    if (info.id !== id) return { other: String(info.id ?? "\u2014") };
    const reply = await callUnit(named, "WiFi.GetStatus", {}, { signal });
    // The second call asks the name again: its answer counts only from the same unit.
    if ("src" in reply && reply.src !== id) return {};
    const status = reply.result ?? reply;
    if (!joined(status, ssid) || !IPV4.test(String(status.sta_ip))) return {};
    const address = String(status.sta_ip);
    return { address, verified: await answersAt(address, id, password, signal) };
  } catch {
    return {};
  }
}

// Searches for the unit by its name until it is found or `until` has passed; CANCELLED when
// `signal` aborted. Tells of another unit that answered to the name, if one did.
async function searchAtHome(target, until, signal) {
  let other = null;
  for (;;) {
    const found = await findAtHome(target, signal);
    if (signal.aborted) return CANCELLED;
    if (found.address) return found;
    other = found.other ?? other;
    if (Date.now() + SEARCH_PAUSE_MS >= until) return { other };
    await sleep(SEARCH_PAUSE_MS);
    if (signal.aborted) return CANCELLED;
  }
}

// The search right after the Wi-Fi change, when the polls through the unit's own network gave no
// address: tells why (at once when the computer left that network), then looks for the unit on
// the home network up to HOME_SEARCH_MS after the change was sent, and records how it ended.
async function searchAfterChange(row, computerLeft, sentAt) {
  const { id, ssid } = row;
  const signal = unitWork.signal;
  const name = { words: `${id}.local` };
  report("info", computerLeft ? "computerLeft" : "searchingAtHome", { ssid: { words: ssid }, name });
  state.applying = false;
  state.search = { kind: "change", id, from: "outcome" };
  renderAll();
  const found = await searchAtHome({ id, password: unitKeys.get(id).password, ssid }, sentAt + HOME_SEARCH_MS, signal);
  if (found === CANCELLED) return CANCELLED;
  state.search = null;
  if (found.address) {
    reportConnected(found.address, id, true);
    homeFound(found, id);
  } else {
    report("warn", "notConfirmed", { seconds: Math.round((Date.now() - sentAt) / 1000) }, true);
    report("info", "notFoundAtHome", { ssid: { words: ssid } });
    if (found.other) report("info", "otherUnitByName", { id: { words: found.other }, name });
  }
  remember({ ...row, address: found.address ?? null, time: Date.now() });
  return undefined;
}

// The unit of step 2 found at home: its own network may be closed once it answered at its home
// address, or as soon as this computer is back on the home network and it answers there.
function homeFound({ address, verified }, id) {
  if (verified) state.home = { address, own: "open" };
  else watchHome(address, id);
}

// Waits, in the background, until this computer is on the network of the unit's home address and
// the unit answers there with its id; asks the unit again only when the computer's networks
// changed since the last try.
async function watchHome(address, id) {
  const signal = unitWork.signal;
  const { password } = unitKeys.get(id) ?? { password: "" };
  let tried = null;
  while (!signal.aborted) {
    const addresses = await computerAddresses();
    const now = JSON.stringify(addresses);
    if (addresses !== null && now !== tried && addresses.some((entry) => networkHolds(entry, address))) {
      tried = now;
      if (await answersAt(address, id, password, signal)) {
        if (signal.aborted) return;
        state.home = { address, own: "open" };
        renderAll();
        return;
      }
    }
    await sleep(HOME_WATCH_MS);
  }
}

// The note that tells how a Look again went, in step 2 or in the record.
function setLookNote(from, note) {
  if (from === "outcome") state.lookNote = note;
  else state.recordNote = note;
}

// Look again, for the unit of a row that is not confirmed: one search on the home network by its
// name. Found, the row gets the address; for the unit of step 2 the outcome becomes "Connected".
async function lookAgain(id, from) {
  const row = state.record.find((kept) => kept.id === id);
  const key = unitKeys.get(id);
  if (busy() || !row || !key || row.address !== null) return;
  const signal = unitWork.signal;
  const values = { unit: { words: row.name || row.id }, name: { words: `${id}.local` }, ssid: { words: row.ssid } };
  state.search = { kind: "look", id, from };
  setLookNote(from, { textName: "lookingAtHome", values });
  renderAll();
  const noteArea = from === "outcome" ? $("lookNote") : $("recordNote");
  holdFocus(noteArea);
  const found = await findAtHome({ id, password: key.password, ssid: row.ssid }, signal);
  if (signal.aborted) return;
  state.search = null;
  if (found.address) {
    lookFound(row, found, from, values);
  } else {
    const other = found.other && { textName: "otherUnitByName", values: { ...values, id: { words: found.other } } };
    setLookNote(from, other || { textName: "notFoundAgain", values });
  }
  renderAll();
  if (found.address && isCurrentUnit(id)) focusOutcome();
  else holdFocus(noteArea);
}

function lookFound(row, found, from, values) {
  remember({ ...row, address: found.address });
  setLookNote(from, { textName: "foundAgain", values: { ...values, ip: found.address } });
  if (!isCurrentUnit(row.id)) return;
  state.lookNote = null;
  state.progress = [];
  reportConnected(found.address, row.id, true);
  homeFound(found, row.id);
}

// Closes the unit's own network through its home address (through its own network the answer
// would be cut off), and holds the outcome against what the unit then reports.
async function closeOwnNetwork() {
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
    const row = state.record.find((kept) => kept.id === id);
    if (row) remember({ ...row, ownNetwork: "closed" });
  }
  renderAll();
  $("wifiLog").lastElementChild.focus();
}

// Null once the unit reports its own network off, else what went wrong.
async function ownNetworkClosed(unit) {
  try {
    await callUnit(unit, "WiFi.SetConfig", { config: { ap: { enable: false } } });
    const answer = await callUnit(unit, "WiFi.GetConfig");
    const config = answer.result ?? answer;
    return config?.ap?.enable === false ? null : { textName: "ownStillOpen" };
  } catch (error) {
    return (error && error.failure) || { textName: "unknownError" };
  }
}

// Step 2's part below the outcome: the offer to close the unit's own network, Look again for a
// unit not confirmed, and what the last Look again found.
function renderHome(redraw) {
  const { home } = state;
  const currentRow = state.step === 2 ? state.record.find((row) => row.id === state.detection.info?.id) : null;
  $("ownOffer").hidden = home === null || home.own === "closed" || changeUnderWay();
  if (home?.own === "closing") $("closeOwnBtn").replaceChildren(spinner(), t("closingOwnButton"));
  else $("closeOwnBtn").textContent = t("closeOwnButton");
  const lookable = state.finished && currentRow?.address === null && unitKeys.has(currentRow.id);
  $("lookBtn").hidden = !lookable || changeUnderWay();
  const looking = state.search?.kind === "look" && state.search.from === "outcome";
  if (looking) $("lookBtn").replaceChildren(spinner(), t("lookingButton"));
  else $("lookBtn").textContent = t("lookAgainButton");
  if (changed("lookNote", state.lookNote, redraw)) {
    const note = state.lookNote;
    $("lookNote").textContent = note ? t(note.textName, note.values) : "";
  }
}
