"use strict";

// Every language's texts, by language code and text name; the build fills them in from texts/.
const TEXTS = /* @TEXTS@ */ {};

// Addresses a vendor may change.
const PORTAL_URL = "https://portal.torvik.example";
const PRODUCT_URL = "https://www.torvik.example";
const DEVELOPER_URL = "https://dev.torvik.example";
const DEVELOPER_NAME = "TORVIK Engineering";
const UNIT_NETWORK = "TORVIK-ATS";
const DEFAULT_ADDRESS = "192.168.33.1";
// The language every text exists in; a text missing from another language is shown in it.
const FALLBACK_LANGUAGE = "en";

const POLL_ATTEMPTS = 15;
const POLL_INTERVAL_MS = 1000;
// A poll that hangs is given up after this, and waiting as a whole ends after the limit, so a
// silent unit cannot keep the user waiting for minutes (the relay allows 8 s, 16 s with Digest).
const POLL_TIMEOUT_MS = 3000;
const WAIT_LIMIT_MS = 30000;

// What Wi-Fi allows: names of at most 32 bytes, passphrases of 8 to 63 characters or 64 hex digits.
const SSID_MAX_BYTES = 32;
const PASS_MIN = 8;
const PASS_MAX = 63;
const IPV4 = /^(?:\d{1,3}\.){3}\d{1,3}$/;
// Units keep device names of at most this many bytes.
const NAME_MAX_BYTES = 64;
// What a unit's id may hold to be used as its local name, <id>.local: one DNS label.
const LOCAL_NAME = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/;

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const byteLength = (text) => new TextEncoder().encode(text).length;
const reducedMotion = () => matchMedia("(prefers-reduced-motion: reduce)").matches;

// What the page knows of the one unit it is setting up, before anything is known of it.
function freshUnit() {
  return {
    step: 1, // 2 once the unit was found
    // The unit the calls go to, { address, password }, captured when Connect is pressed: later
    // edits of the fields do not redirect calls already under way.
    unit: null,
    // idle | running | found (info) | failed (address, reason: unreachable | needPassword |
    // wrongPassword)
    detection: { phase: "idle" },
    applying: false,
    // The step-2 messages shown so far, each { kind, textName, values }; the one that tells how it
    // ended has `outcome` set.
    progress: [],
    // idle | running | listed (networks) | failed; `open` is false once a network was picked.
    scan: { phase: "idle", networks: [], open: false },
    // Set once an attempt ended with the unit on the home network or not confirmed.
    finished: false,
  };
}

// The entries of step 1 and the unit's name for a unit not yet found.
const FRESH_ENTRIES = { ip: DEFAULT_ADDRESS, devPass: "", unitName: "" };

// What the page has found and done; the render functions draw the screen from it.
const state = {
  language: FALLBACK_LANGUAGE,
  ...freshUnit(),
  // Which password fields show their characters.
  revealed: { devPass: false, staPass: false },
  // After "Set up another ATS": remind the user to join the next unit's network first.
  nextUnit: false,
  // The units set up since the page was loaded, each { id, name, ssid, address (null when not
  // confirmed), time }; a new array on every change.
  record: [],
  copy: "none", // none | done | failed
};

// The template called `name` in the current language, or in English when the language lacks it.
function template(name) {
  return TEXTS[state.language]?.[name] ?? TEXTS[FALLBACK_LANGUAGE][name] ?? "";
}

// A template's parts between its bold marks (**): the odd-numbered parts are shown in bold.
const BOLD_MARK = "**";
const boldParts = (text) => text.split(BOLD_MARK);

// The text called `name` in the current language, with its {placeholders} filled from `values`.
function t(name, values = {}) {
  return boldParts(template(name)).join("").replace(/\{(\w+)\}/g, (match, key) => {
    if (!(key in values)) return match;
    const value = resolveValue(values[key]);
    return value instanceof Node ? value.textContent : value;
  });
}

// Builds an element; string children become text nodes, never markup.
function el(tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key.startsWith("aria-")) node.setAttribute(key, value);
    else node[key] = value;
  }
  node.append(...children);
  return node;
}

// An address as link text: without its scheme.
const shown = (url) => url.replace(/^https?:\/\//, "");

function portalLink() {
  return el("a", { href: PORTAL_URL }, shown(PORTAL_URL));
}

// Placeholders that stand for an element rather than plain text, wherever a text uses them.
const MARKED_VALUES = {
  network: () => el("b", {}, UNIT_NETWORK),
  defaultIp: () => el("b", {}, DEFAULT_ADDRESS),
  portal: portalLink,
  portalBold: () => el("b", {}, portalLink()),
  developer: () => el("a", { id: "developerLink", href: DEVELOPER_URL, target: "_blank", rel: "noopener noreferrer" },
    DEVELOPER_NAME),
};

// A value kept in the state, drawn in the current language: a string or number as it is, a text of
// the table as { textName, values }, words from outside as { words }, a marked value as { marked }.
function resolveValue(value) {
  if (value instanceof Node) return value;
  if (value === null || typeof value !== "object") return String(value);
  if ("words" in value) return String(value.words);
  if ("marked" in value) return MARKED_VALUES[value.marked]();
  return t(value.textName, value.values);
}

// The text called `name` as nodes: plain values become text, marked placeholders become their
// elements and words between bold marks a <b>, so a translation may put them anywhere in its
// sentence.
function tNodes(name, values = {}) {
  return boldParts(template(name)).flatMap((part, index) => {
    const nodes = filledNodes(part, values);
    return index % 2 === 1 ? [el("b", {}, ...nodes)] : nodes;
  });
}

function filledNodes(text, values) {
  const nodes = [];
  let rest = 0;
  for (const match of text.matchAll(/\{(\w+)\}/g)) {
    const key = match[1];
    let node;
    if (key in values) node = resolveValue(values[key]);
    else if (key in MARKED_VALUES) node = MARKED_VALUES[key]();
    else continue;
    nodes.push(text.slice(rest, match.index), node);
    rest = match.index + match[0].length;
  }
  nodes.push(text.slice(rest));
  return nodes.filter((node) => node !== "");
}

// Fills every static text of the document from the table.
function applyTexts() {
  // The markup carries the English title, so the document has one before this runs.
  document.title = t("title");
  for (const node of document.querySelectorAll("[data-t]")) node.replaceChildren(...tNodes(node.dataset.t));
  for (const node of document.querySelectorAll("[data-t-placeholder]")) node.placeholder = t(node.dataset.tPlaceholder);
  for (const node of document.querySelectorAll("[data-t-aria-label]")) {
    node.setAttribute("aria-label", t(node.dataset.tAriaLabel));
  }
}

// Icons drawn as SVG, since the fonts of a stock system may lack the symbol characters.
const SVG_NS = "http://www.w3.org/2000/svg";
const ICON_SHAPES = {
  info: [["circle", { cx: 8, cy: 8, r: 6.8 }], ["path", { d: "M8 7.2v4.3" }],
    ["circle", { cx: 8, cy: 4.9, r: 0.5, fill: "currentColor" }]],
  ok: [["path", { d: "M3 8.6l3.2 3.2L13 4.6" }]],
  warn: [["path", { d: "M8 1.8l6.8 12H1.2z" }], ["path", { d: "M8 6.3v3.6" }],
    ["circle", { cx: 8, cy: 12, r: 0.5, fill: "currentColor" }]],
  err: [["path", { d: "M4 4l8 8M12 4l-8 8" }]],
  lock: [["rect", { x: 3.2, y: 7.2, width: 9.6, height: 7, rx: 1.5 }], ["path", { d: "M5.4 7.2V5a2.6 2.6 0 0 1 5.2 0v2.2" }]],
};

function svg(tag, attributes) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  return node;
}

function icon(kind) {
  const drawing = svg("svg", {
    viewBox: "0 0 16 16", fill: "none", stroke: "currentColor", "stroke-width": 1.6,
    "stroke-linecap": "round", "stroke-linejoin": "round", focusable: "false",
  });
  for (const [tag, attributes] of ICON_SHAPES[kind]) drawing.append(svg(tag, attributes));
  return drawing;
}

// Signal strength as four bars, the first `level` of them lit.
function signalBars(level) {
  const drawing = svg("svg", { viewBox: "0 0 18 14", fill: "currentColor", focusable: "false" });
  for (let bar = 0; bar < 4; bar++) {
    const height = 4 + bar * 3;
    drawing.append(svg("rect", {
      x: bar * 4.5, y: 14 - height, width: 3, height, rx: 0.5, class: bar < level ? "on" : "off",
    }));
  }
  return drawing;
}

function callout(kind, ...parts) {
  return el("div", { className: "callout " + kind },
    el("span", { className: "icon", "aria-hidden": "true" }, icon(kind)),
    el("span", {}, ...parts));
}

function spinner() {
  return el("span", { className: "spinner", "aria-hidden": "true" });
}

// One label/value item of the device-information block.
function ds(label, value) {
  return el("div", {},
    el("span", { className: "ds-label" }, label),
    el("span", { className: "ds-value" }, String(value)));
}

// A failed call: what to tell the user (see resolveValue) and the relay's HTTP status, so callers
// can tell a refused password.
function rpcError(failure, status) {
  return Object.assign(new Error(failure.textName || failure.words), { failure, status });
}

// Sends one call through the relay to the unit in the state. A 401 always fails, whatever its
// body: a unit that refuses the password may still answer JSON. `timeoutMs`, when given, gives up
// a call that hangs.
async function shellyRpc(method, params, timeoutMs) {
  const { address, password } = state.unit;
  const call = { ip: address, method, params: params || {} };
  if (password) {
    call.auth_user = "admin";
    call.auth_pass = password;
  }
  const response = await fetch("/api/rpc", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(call),
    signal: timeoutMs ? AbortSignal.timeout(timeoutMs) : undefined,
  });
  if (response.status === 401) throw rpcError({ textName: "wrongPasswordError" }, 401);
  if (response.status < 200 || response.status > 299) {
    throw rpcError({ textName: "httpStatus", values: { status: response.status } }, response.status);
  }
  let answer;
  try {
    answer = JSON.parse(await response.text());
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

// Only one action at a time: while one runs, nothing starts another.
const busy = () => state.detection.phase === "running" || state.applying || state.scan.phase === "running";

const DETECTION_FAILURES = { unreachable: "cannotReach", needPassword: "needDevicePassword", wrongPassword: "wrongDevicePassword" };

// The state each area was last drawn from: an area is drawn again only when its state changed,
// so live regions announce news only, and focus stays where it is.
const drawn = new Map();

function changed(area, value, redraw) {
  if (!redraw && drawn.get(area) === value) return false;
  drawn.set(area, value);
  return true;
}

function renderSteps() {
  $("wifiCard").hidden = state.step !== 2;
}

function renderDetection(redraw) {
  const { phase } = state.detection;
  $("detectBtn").textContent = t(phase === "running" ? "connectingButton" : "connectButton");
  if (changed("nextUnit", state.nextUnit, redraw)) {
    $("nextNote").replaceChildren(...(state.nextUnit ? [callout("info", ...tNodes("nextUnitReminder"))] : []));
  }
  if (!changed("detection", state.detection, redraw)) return;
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
  if (!error || error.status !== 401) return "unreachable";
  return state.unit.password ? "wrongPassword" : "needPassword";
}

async function detect() {
  if (busy()) return;
  const address = $("ip").value.trim();
  if (!address) {
    alert(t("enterAddress"));
    return;
  }
  state.unit = { address, password: $("devPass").value.trim() };
  state.step = 1;
  state.detection = { phase: "running" };
  // A scan tells what one unit sees where it stands; the entries are checked against it.
  state.scan = freshUnit().scan;
  state.finished = false;
  renderAll();
  try {
    const answer = await shellyRpc("Shelly.GetDeviceInfo");
    const info = answer.result ?? answer;
    await checkPassword(info);
    state.detection = { phase: "found", info };
    state.step = 2;
    state.nextUnit = false;
    $("unitName").value = typeof info.name === "string" ? info.name : "";
  } catch (error) {
    state.detection = { phase: "failed", address, reason: detectionFailure(error) };
  }
  renderAll();
  if (state.detection.phase === "found") {
    $("wifiCard").scrollIntoView({ behavior: reducedMotion() ? "auto" : "smooth", block: "start" });
    $("wifiCard").querySelector("input").focus({ preventScroll: true });
  } else {
    $("devErr").firstChild.focus();
  }
}

// Signal strength in four levels.
function signalLevel(rssi) {
  if (rssi >= -55) return 4;
  if (rssi >= -67) return 3;
  if (rssi >= -75) return 2;
  return 1;
}

// One entry per network name, the strongest kept, strongest first; hidden networks left out.
function strongestByName(results) {
  const byName = new Map();
  for (const network of results) {
    if (typeof network.ssid !== "string" || network.ssid === "") continue;
    const known = byName.get(network.ssid);
    if (!known || network.rssi > known.rssi) byName.set(network.ssid, network);
  }
  return [...byName.values()].sort((a, b) => b.rssi - a.rssi);
}

function networkItem(network) {
  const level = signalLevel(network.rssi);
  const secured = network.auth !== 0;
  const bars = el("span", { className: "bars", "aria-hidden": "true" }, signalBars(level));
  const button = el("button", {
    type: "button",
    disabled: state.applying,
    "aria-label": t(secured ? "networkSecured" : "networkOpen", { ssid: network.ssid, level }),
  }, el("span", {}, network.ssid), el("span", {}, bars,
    secured ? el("span", { className: "lock", "aria-hidden": "true" }, icon("lock")) : ""));
  button.addEventListener("click", () => {
    $("staSsid").value = network.ssid;
    state.scan = { ...state.scan, open: false };
    renderAll();
    $("staPass").focus();
  });
  return el("li", {}, button);
}

function renderScan(redraw) {
  const { phase, networks, open } = state.scan;
  const button = $("scanBtn");
  if (phase === "running") button.replaceChildren(spinner(), t("scanButton"));
  else button.textContent = t("scanButton");
  $("networks").hidden = !(phase === "listed" && open);
  if (!changed("scan", state.scan, redraw)) return;
  $("scanNote").textContent = phase === "failed" ? t("scanFailed") : "";
  $("networks").replaceChildren(...(phase === "listed" ? networks.map(networkItem) : []));
}

// Only on request: on some units a scan briefly drops the computer off the unit's network.
async function scanNetworks() {
  if (busy()) return;
  state.scan = { phase: "running", networks: [], open: false };
  renderAll();
  try {
    const answer = await shellyRpc("WiFi.Scan");
    const networks = strongestByName((answer.result ?? answer).results || []);
    if (networks.length === 0) throw new Error("no networks");
    state.scan = { phase: "listed", networks, open: true };
  } catch {
    state.scan = { phase: "failed", networks: [], open: false };
  }
  renderAll();
  ($("networks").hidden ? $("scanBtn") : $("networks").querySelector("button")).focus();
}

function renderToggles() {
  for (const button of document.querySelectorAll(".toggle")) {
    const field = button.dataset.for;
    const revealed = state.revealed[field];
    $(field).type = revealed ? "text" : "password";
    // The label alone tells the state; aria-pressed beside it would say it twice.
    button.textContent = t(revealed ? "hideButton" : "showButton");
    const label = { devPass: ["showDevPass", "hideDevPass"], staPass: ["showStaPass", "hideStaPass"] }[field];
    button.setAttribute("aria-label", t(label[revealed ? 1 : 0]));
  }
}

function togglePassword(button) {
  state.revealed[button.dataset.for] = !state.revealed[button.dataset.for];
  renderToggles();
}

// The confirmation to ask about an unusual Wi-Fi password, or null; an empty one is an open network.
function unusualPassword(pass) {
  const length = [...pass].length;
  if (length > 0 && length < PASS_MIN) return t("passTooShort", { length, min: PASS_MIN });
  if (length > PASS_MAX && !RAW_KEY.test(pass)) return t("passTooLong", { length, max: PASS_MAX });
  return null;
}

// False when no Wi-Fi network can have the name.
function ssidAccepted(ssid) {
  if (byteLength(ssid) <= SSID_MAX_BYTES) return true;
  alert(t("ssidTooLong", { max: SSID_MAX_BYTES }));
  return false;
}

// False when the password cannot be right and the user does not want it sent as it is.
function passwordAccepted(pass) {
  const unusual = unusualPassword(pass);
  return unusual === null || confirm(unusual);
}

// True when a status answer shows the unit on the network it was just given: a unit that was on
// another network may report that network's old address at first.
function joined(status, ssid) {
  if (!status || typeof status !== "object" || !status.sta_ip || status.sta_ip === "0.0.0.0") return false;
  if ("ssid" in status && status.ssid !== ssid) return false;
  if ("status" in status && status.status !== "got ip") return false;
  return true;
}

// Asks the unit for its home-network address until it has one. Also tells what the polls saw,
// to explain a failure: how many did not reach the unit, how many found it still joining.
async function waitForAddress(ssid) {
  const seen = { address: null, attempts: 0, unreachable: 0, joining: 0 };
  const deadline = Date.now() + WAIT_LIMIT_MS;
  while (seen.attempts < POLL_ATTEMPTS) {
    await sleep(POLL_INTERVAL_MS);
    const left = deadline - Date.now();
    if (left <= 0) break;
    seen.attempts++;
    try {
      const answer = await shellyRpc("WiFi.GetStatus", undefined, Math.min(POLL_TIMEOUT_MS, left));
      const status = answer.result ?? answer;
      if (joined(status, ssid)) {
        seen.address = String(status.sta_ip);
        break;
      }
      if (status.status === "disconnected" || status.status === "connecting") seen.joining++;
    } catch {
      // The unit may drop off its own network while it joins the new one: try again.
      seen.unreachable++;
    }
  }
  return seen;
}

function report(kind, textName, values = {}, outcome = false) {
  state.progress.push({ kind, textName, values, outcome });
  renderProgress();
}

function progressEntry({ kind, textName, values, outcome }) {
  if (kind === "link" || kind === "localLink") {
    return el("p", { className: kind === "link" ? "open-unit" : "open-local" },
      el("a", { href: values.url, target: "_blank", rel: "noopener noreferrer" }, t(textName, values)));
  }
  if (kind === "note") return el("p", { className: "open-note" }, t(textName, values));
  const node = callout(kind, ...tNodes(textName, values));
  if (outcome) node.tabIndex = -1;
  return node;
}

// Adds only the new messages, so a screen reader hears each once; `redraw` draws them all again
// (after a change of language, or when a new attempt starts afresh).
function renderProgress(redraw = false) {
  const log = $("wifiLog");
  if (redraw || log.childElementCount > state.progress.length) log.replaceChildren();
  log.append(...state.progress.slice(log.childElementCount).map(progressEntry));
}

function focusOutcome() {
  const index = state.progress.findIndex((entry) => entry.outcome);
  if (index >= 0) $("wifiLog").children[index].focus();
}

// While one action runs, the controls that would start another are disabled, and while the
// Wi-Fi change is applied, so are the step-2 entries it was started with.
function renderControls() {
  $("detectBtn").disabled = busy();
  $("scanBtn").disabled = busy();
  $("applyBtn").disabled = busy();
  for (const node of $("wifiCard").querySelectorAll("input, .toggle, #networks button")) node.disabled = state.applying;
}

function renderApply() {
  $("anotherBtn").hidden = !state.finished || state.applying;
  if (state.applying) $("applyLbl").replaceChildren(spinner(), " " + t("applyingButton"));
  else $("applyLbl").textContent = t("applyButton");
}

function reportConnected(address, id) {
  report("ok", "connectedWithIp", { ip: address }, true);
  report("info", "nextPortal", { portal: { marked: "portalBold" } });
  // Linked only when it is an address: the unit's answer is not to pick where the link leads.
  const links = IPV4.test(address) ? 1 : 0;
  if (links) report("link", "openUnit", { url: "http://" + address });
  // The unit announces itself on the home network as <id>.local.
  const named = LOCAL_NAME.test(id) ? 1 : 0;
  if (named) report("localLink", "openUnitByName", { url: `http://${id}.local` });
  if (links + named > 0) report("note", links + named === 2 ? "openUnitsNote" : "openUnitNote");
}

function reportNotConfirmed(seen) {
  report("warn", "notConfirmed", {}, true);
  if (seen.unreachable > seen.attempts / 2) report("info", "lostUnitNetwork");
  else if (seen.joining > 0) report("info", "notJoined");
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
    report("err", "nameFailed", { message: (error && error.failure) || { textName: "unknownError" } });
    return info.name;
  }
  state.detection = { ...state.detection, info: { ...info, name } };
  return name;
}

// Adds the unit to the record of this visit, or updates its row when it was set up before.
function remember(entry) {
  const known = state.record.some((row) => row.id === entry.id);
  state.record = known ? state.record.map((row) => (row.id === entry.id ? entry : row)) : [...state.record, entry];
  state.copy = "none";
}

async function applyWifi() {
  if (busy()) return;
  if (!$("staSsid").value.trim()) {
    alert(t("enterSsid"));
    return;
  }
  const name = newName();
  if (name !== null && byteLength(name) > NAME_MAX_BYTES) {
    alert(t("unitNameTooLong", { bytes: byteLength(name), max: NAME_MAX_BYTES }));
    return;
  }
  const entries = await wifiEntries({ ssid: $("staSsid").value, pass: $("staPass").value });
  if (entries === null) return;
  const { ssid, pass } = entries;
  state.applying = true;
  state.finished = false;
  state.progress = [];
  renderAll();
  for (const note of entries.notes) report("info", note.textName, note.values);
  const { id } = state.detection.info;
  const unitName = await rename(name);
  report("info", "settingWifi");
  try {
    await shellyRpc("WiFi.SetConfig", { config: { sta: { ssid, pass, enable: true } } });
    report("info", "waitingForUnit");
    const seen = await waitForAddress(ssid);
    if (seen.address !== null) reportConnected(seen.address, id);
    else reportNotConfirmed(seen);
    remember({ id, name: unitName, ssid, address: seen.address, time: Date.now() });
    state.finished = true;
  } catch (error) {
    report("err", "failed", { message: (error && error.failure) || { textName: "unknownError" } }, true);
  }
  state.applying = false;
  renderAll();
  focusOutcome();
}

// Back to step 1 for the next unit; the home network's entries stay for it.
function setUpAnother() {
  Object.assign(state, freshUnit(), { nextUnit: true, copy: "none" });
  for (const [id, value] of Object.entries(FRESH_ENTRIES)) $(id).value = value;
  renderAll();
  $("devPass").focus();
}

const cell = (value) => (value === null || value === undefined || value === "" ? "\u2014" : String(value));
const shownTime = (time) => new Date(time).toLocaleTimeString(state.language, { hour: "2-digit", minute: "2-digit" });

// Local date and time as 2026-12-15 14:05: unambiguous on a job sheet and in a spreadsheet.
function sheetTime(time) {
  const at = new Date(time);
  const two = (n) => String(n).padStart(2, "0");
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}`;
}

// One row of the record as its columns' texts, in the order of RECORD_COLUMNS.
function recordCells(row, timeText = shownTime) {
  return [row.name, row.id, row.ssid, row.address ?? t("recordNotConfirmed"), timeText(row.time)];
}

const RECORD_COLUMNS = ["recordName", "recordId", "recordNetwork", "recordOutcome", "recordTime"];
const OUTCOME_COLUMN = 3;
// Columns whose values are read as one piece (an id, an address, a time): never broken inside.
const WHOLE_VALUE_COLUMNS = new Set([1, 3, 4]);

function recordCell(row, value, column) {
  const node = el("td", {}, cell(value));
  node.dataset.label = t(RECORD_COLUMNS[column]);
  if (column === OUTCOME_COLUMN) node.className = row.address === null ? "warn" : "ok";
  if (WHOLE_VALUE_COLUMNS.has(column) && !(column === OUTCOME_COLUMN && row.address === null)) {
    node.classList.add("whole");
  }
  return node;
}

function renderRecord(redraw) {
  $("recordCard").hidden = state.record.length === 0;
  if (changed("copy", state.copy, redraw)) {
    $("copyNote").textContent = { none: "", done: t("copyDone"), failed: t("copyFailed") }[state.copy];
  }
  if (!changed("record", state.record, redraw)) return;
  $("record").tBodies[0].replaceChildren(...state.record.map((row) => el("tr", {},
    ...recordCells(row).map((value, column) => recordCell(row, value, column)))));
  fitRecord();
}

// Below it the record is always stacked (style.css); above it the card has its full width.
const WIDE_SCREEN = "(min-width: 560px)";

// Side by side when every column fits with its values whole, else stacked. Measured only on a
// wide screen, where the card's width no longer changes: after each drawing of the record and
// when the window grows into a wide screen.
function fitRecord() {
  if (!matchMedia(WIDE_SCREEN).matches) return;
  const table = $("record");
  table.classList.add("side-by-side");
  if (table.scrollWidth > table.parentElement.clientWidth) table.classList.remove("side-by-side");
}

// The record as plain text for a job sheet: a header line, then one line per unit, tab-separated.
function recordText() {
  const line = (values) => values.map((value) => String(value ?? "").replace(/[\t\r\n]+/g, " ")).join("\t");
  return [line(RECORD_COLUMNS.map((name) => t(name))), ...state.record.map((row) => line(recordCells(row, sheetTime)))]
    .join("\n") + "\n";
}

async function copyRecord() {
  try {
    await navigator.clipboard.writeText(recordText());
    state.copy = "done";
  } catch {
    state.copy = "failed";
  }
  renderRecord();
}

// Draws what depends on the state; `redraw` draws every area again, as after a change of language.
function renderAll(redraw = false) {
  renderSteps();
  renderDetection(redraw);
  renderScan(redraw);
  renderSsidLength();
  renderToggles();
  renderApply();
  renderProgress(redraw);
  renderRecord(redraw);
  renderControls();
}

// Draws the whole page in the state's language from the state.
function render() {
  document.documentElement.lang = state.language;
  $("language").value = state.language;
  applyTexts();
  for (const node of document.querySelectorAll("[data-icon]")) node.replaceChildren(icon(node.dataset.icon));
  renderAll(true);
}

// Redraws everything from the state, so messages already shown change language too.
function setLanguage(code) {
  state.language = code;
  render();
}

// The footer's link to the product: target and rel go with its address, which only the script has.
function drawProductLink() {
  Object.assign($("productLink"), { href: PRODUCT_URL, target: "_blank", rel: "noopener noreferrer" });
  $("productLink").textContent = shown(PRODUCT_URL);
}

// Hidden when it cannot be shown, also when it failed before this script ran.
function watchLogo() {
  const logo = $("logo");
  logo.addEventListener("error", () => {
    logo.hidden = true;
  });
  if (logo.complete && logo.naturalWidth === 0) logo.hidden = true;
}

function listen() {
  $("language").addEventListener("change", (event) => setLanguage(event.target.value));
  $("detectBtn").addEventListener("click", detect);
  $("ip").addEventListener("keydown", (event) => {
    if (event.key === "Enter") detect();
  });
  $("applyBtn").addEventListener("click", applyWifi);
  $("staSsid").addEventListener("input", renderSsidLength);
  $("scanBtn").addEventListener("click", scanNetworks);
  $("anotherBtn").addEventListener("click", setUpAnother);
  $("copyBtn").addEventListener("click", copyRecord);
  matchMedia(WIDE_SCREEN).addEventListener("change", fitRecord);
  for (const toggle of document.querySelectorAll(".toggle")) {
    toggle.addEventListener("click", () => togglePassword(toggle));
  }
}

// Drawn once, in the chosen language, before the first paint.
function start() {
  state.language = browserLanguage();
  $("language").replaceChildren(...languageOptions());
  drawProductLink();
  watchLogo();
  listen();
  render();
}

start();
