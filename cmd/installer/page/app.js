"use strict";

// The texts the page came with, by language code and text name: English and the language the
// browser asked for, filled in by the program. Another language's are added when it is chosen.
const TEXTS = __PAGE_TEXTS__;
// Every language's name in that language, by code, for the menu.
const LANGUAGE_NAMES = __LANGUAGE_NAMES__;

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
// silent unit cannot keep the user waiting for minutes (the relay answers every call within 12 s,
// its Digest retry included).
const POLL_TIMEOUT_MS = 3000;
const WAIT_LIMIT_MS = 30000;

// What Wi-Fi allows: names of at most 32 bytes, passphrases of 8 to 63 characters or 64 hex digits.
const SSID_MAX_BYTES = 32;
const PASS_MIN = 8;
const PASS_MAX = 63;
const IPV4 = /^(?:\d{1,3}\.){3}\d{1,3}$/;
// What the relay takes as a unit's address: a host name, an IPv4 address or an IPv6 address in
// brackets, optionally with ":" and a port from 1 to 65535, at most 261 bytes; anything else it
// refuses without trying the unit. The same rule here, so the page says why at once.
const ADDRESS_MAX = 261;
const NOT_IN_ADDRESS = /[^\x21-\x7e]|[/?#@\\%]/;
// A host (a name of URL host characters, or an IPv6 address in brackets), then ":" and a port.
const ADDRESS_SHAPE = /^(?:([A-Za-z0-9._~!$&'()*+,;=-]+)|\[([0-9A-Fa-f:.]+)\])(?::(\d*))?$/;
const PORT_MAX = 65535;
// The relay's answer when the unit gave none: it could not be reached, or it did not answer.
const NO_ANSWER_STATUS = 502;
const REFUSED_CALL_STATUS = 400;
// Where the record and a change under way are kept for the life of the tab.
const SESSION_KEY = "torvik-ats-setup";
// Units keep device names of at most this many bytes.
const NAME_MAX_BYTES = 64;
// What a unit's id may hold to be used as its local name, <id>.local: one DNS label.
const LOCAL_NAME = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/;

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const byteLength = (text) => new TextEncoder().encode(text).length;
const scrollBehavior = () => (matchMedia("(prefers-reduced-motion: reduce)").matches ? "auto" : "smooth");

// What the page knows of the one unit it is setting up, before anything is known of it.
function freshUnit() {
  return {
    step: 1, // 2 once the unit was found
    // The unit the calls go to, { address, password }, captured when Connect is pressed: later
    // edits of the fields do not redirect calls already under way.
    unit: null,
    // idle | running (address) | found (info) | failed (address, reason: unreachable |
    // needPassword | wrongPassword | invalidAddress)
    detection: { phase: "idle" },
    applying: false,
    // The step-2 messages that still hold, each { kind, textName, values }; the one that tells how
    // it ended has `outcome` set.
    progress: [],
    // idle | running | listed (networks) | hiddenOnly | none | failed; `open` is false once a
    // network was picked.
    scan: { phase: "idle", networks: [], open: false },
    // Set once an attempt ended with the unit on the home network or not confirmed.
    finished: false,
    // The search for a unit on the home network by its name, while one runs: { kind: "change"
    // (right after the Wi-Fi change) | "look" (Look again), id, from: "outcome" | "record" }.
    search: null,
    // The unit of step 2 once it answered at its home address from this computer with its own id:
    // { address, own: "open" | "closing" | "closed" }; only then may its own network be closed.
    home: null,
    // What the last Look again of step 2's outcome found, { textName, values } or null.
    lookNote: null,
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
  // A note above step 1's fields, { kind, textName, values } or null: after "Set up another
  // ATS" the reminder to join the next unit's network, after finding another unit at the
  // address the reason step 1 is back.
  notice: null,
  // The units set up in this tab, each { id, name, ssid, address (null when not confirmed), time,
  // copied }; a new array on every change. Kept in the tab's session storage with `pending`.
  record: [],
  // The row of the unit whose Wi-Fi change is under way, recorded as not confirmed should the
  // page be left before it ends.
  pending: null,
  copy: "none", // none | done | failed
  // What the last Look again of a row of the record found, { textName, values } or null.
  recordNote: null,
};

// What a search needs of each unit that can be searched for on the home network by its name: its
// device password and the link-layer address it reported through its own network (what an
// address found by the name must show to be the unit's), for this page's life only (never
// stored). A unit reached at a name or through loopback is not searched for, so it has none.
const unitKeys = new Map();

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
function shellyRpc(method, params, timeoutMs) {
  return callUnit(state.unit, method, params, { timeoutMs });
}

// The signal that ends a call: after `timeoutMs`, or when `signal` aborts, whichever comes first.
function callSignal(timeoutMs, signal) {
  const signals = [timeoutMs ? AbortSignal.timeout(timeoutMs) : null, signal].filter(Boolean);
  return signals.length > 1 ? AbortSignal.any(signals) : signals[0];
}

// Sends one call through the relay to `unit`, { address, password }, as shellyRpc does.
async function callUnit(unit, method, params, { timeoutMs, signal } = {}) {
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

// Only one action at a time: while one runs, nothing starts another. A search for a unit on the
// home network is the exception: starting another unit (Connect, Set up another ATS) ends it.
const busyBesidesSearch = () => state.detection.phase === "running" || state.applying ||
  state.scan.phase === "running" || state.home?.own === "closing";
const busy = () => busyBesidesSearch() || state.search !== null;
// The Wi-Fi change is under way until its outcome is known, the search after it included.
const changeUnderWay = () => state.applying || state.search?.kind === "change";

const DETECTION_FAILURES = {
  unreachable: "cannotReach", needPassword: "needDevicePassword", wrongPassword: "wrongDevicePassword",
  invalidAddress: "invalidAddress", notOnUnitNetwork: "notOnUnitNetwork",
};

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

// The address as people paste it, made plain: without a scheme, a trailing slash or spaces
// around the port's colon ("http://192.168.33.1/", "192.168.33.1 : 80").
function plainAddress(typed) {
  return typed.trim().replace(/^https?:\/\//i, "").replace(/\/+$/, "").replace(/\s*:\s*/g, ":").trim();
}

function validAddress(address) {
  if (byteLength(address) > ADDRESS_MAX || NOT_IN_ADDRESS.test(address)) return false;
  const shape = ADDRESS_SHAPE.exec(address);
  if (!shape) return false;
  const [, , ipv6, port] = shape;
  if (port && (Number(port) < 1 || Number(port) > PORT_MAX)) return false;
  return ipv6 === undefined || validIpv6(ipv6);
}

// The browser's own URL parser knows IPv6 addresses as the relay does.
function validIpv6(text) {
  try {
    new URL(`http://[${text}]/`);
    return true;
  } catch {
    return false;
  }
}

// A control that an action disables or hides would drop the focus to the page: the action's
// status, which is announced, holds it instead.
function holdFocus(status) {
  const at = document.activeElement;
  if (!at || at === document.body || at.disabled || !at.checkVisibility()) status.focus();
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

async function detect() {
  if (busyBesidesSearch()) return;
  const address = plainAddress($("ip").value);
  if (!address) {
    alert(t("enterAddress"));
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
    const answer = await shellyRpc("Shelly.GetDeviceInfo");
    const info = answer.result ?? answer;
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
  const note = SCAN_NOTES[phase];
  $("scanNote").textContent = note ? t(note) : "";
  $("networks").replaceChildren(...(phase === "listed" ? networks.map(networkItem) : []));
}

// What the note under the network name says in each phase of a scan.
const SCAN_NOTES = { running: "scanning", hiddenOnly: "scanOnlyHidden", none: "scanNone", failed: "scanFailed" };

// A scan's answer as the state keeps it: hidden networks cannot be picked, but that the unit
// saw only those is worth telling.
function scanOutcome(results) {
  const networks = strongestByName(results);
  if (networks.length > 0) return { phase: "listed", networks, open: true };
  return { phase: results.length > 0 ? "hiddenOnly" : "none", networks: [], open: false };
}

// Only on request: on some units a scan briefly drops the computer off the unit's network.
async function scanNetworks() {
  if (busy()) return;
  state.scan = { phase: "running", networks: [], open: false };
  renderAll();
  holdFocus($("scanNote"));
  try {
    const answer = await shellyRpc("WiFi.Scan");
    const { results } = answer.result ?? answer;
    if (!Array.isArray(results)) throw new Error("no list of networks");
    state.scan = scanOutcome(results);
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
// to explain a failure: how many did not reach the unit, how many found it still joining, whether
// the last one did not reach it and, with `watchLeaving`, whether the polls ended because this
// computer left the unit's network (asking there is pointless then).
async function waitForAddress(ssid, watchLeaving) {
  const seen = {
    address: null, attempts: 0, unreachable: 0, joining: 0, seconds: 0, lastUnreachable: false, computerLeft: false,
  };
  const started = Date.now();
  const deadline = started + WAIT_LIMIT_MS;
  while (seen.attempts < POLL_ATTEMPTS) {
    await sleep(POLL_INTERVAL_MS);
    const left = deadline - Date.now();
    if (left <= 0) break;
    seen.attempts++;
    try {
      const answer = await shellyRpc("WiFi.GetStatus", undefined, Math.min(POLL_TIMEOUT_MS, left));
      const status = answer.result ?? answer;
      seen.lastUnreachable = false;
      if (joined(status, ssid)) {
        seen.address = String(status.sta_ip);
        break;
      }
      if (status.status === "disconnected" || status.status === "connecting") seen.joining++;
    } catch {
      // The unit may drop off its own network while it joins the new one: try again.
      seen.unreachable++;
      seen.lastUnreachable = true;
      if (watchLeaving && (await computerLeftUnitNetwork())) {
        seen.computerLeft = true;
        break;
      }
    }
  }
  // What the user waited, told as it was: slow answers stretch the attempts past their count.
  seen.seconds = Math.round((Date.now() - started) / 1000);
  return seen;
}

// Lines that tell of work under way: each holds only until the next line, which takes its place,
// so what stays above an outcome still holds when the work is over.
const UNDER_WAY = new Set([
  "checkingUnit", "settingName", "settingWifi", "waitingForUnit", "computerLeft", "searchingAtHome", "closingOwn",
]);

function report(kind, textName, values = {}, outcome = false) {
  const entry = { kind, textName, values, outcome };
  const last = state.progress.length - 1;
  if (last >= 0 && UNDER_WAY.has(state.progress[last].textName)) state.progress[last] = entry;
  else state.progress.push(entry);
  renderProgress();
}

function progressEntry({ kind, textName, values, outcome }) {
  if (kind === "link") {
    return el("p", { className: "open-unit" },
      el("a", { href: values.url, target: "_blank", rel: "noopener noreferrer" }, t(textName, values)));
  }
  if (kind === "note") return el("p", { className: "open-note" }, t(textName, values));
  const node = callout(kind, ...tNodes(textName, values));
  if (outcome) node.tabIndex = -1;
  return node;
}

// The state entry each drawn message shows.
const drawnEntries = new WeakMap();

// Draws only the messages that are new or took another's place, so a screen reader hears each
// once; `redraw` draws them all again (after a change of language).
function renderProgress(redraw = false) {
  const log = $("wifiLog");
  if (redraw) log.replaceChildren();
  state.progress.forEach((entry, index) => {
    const node = log.children[index];
    if (node && drawnEntries.get(node) === entry) return;
    const fresh = progressEntry(entry);
    drawnEntries.set(fresh, entry);
    if (node) node.replaceWith(fresh);
    else log.append(fresh);
  });
  while (log.childElementCount > state.progress.length) log.lastElementChild.remove();
}

function focusOutcome() {
  const index = state.progress.findIndex((entry) => entry.outcome);
  if (index >= 0) $("wifiLog").children[index].focus();
}

// While one action runs, the controls that would start another are disabled, and while the
// Wi-Fi change is under way, so are the step-2 entries it was started with. Starting another unit
// stays possible while a unit is searched for on the home network, and ends that search.
function renderControls() {
  $("detectBtn").disabled = busyBesidesSearch();
  $("scanBtn").disabled = busy();
  $("applyBtn").disabled = busy();
  $("anotherBtn").disabled = busyBesidesSearch();
  $("lookBtn").disabled = busy();
  $("closeOwnBtn").disabled = busy();
  for (const node of $("record").querySelectorAll("button.look")) node.disabled = busy();
  for (const node of $("wifiCard").querySelectorAll("input, .toggle, #networks button")) node.disabled = changeUnderWay();
}

// A unit that is done offers its next unit first: "Set up another ATS" is the bright button
// then, and sending to the same unit again the quiet one. While the unit is searched for on the
// home network, the next unit may already be started, from the quiet button.
function renderApply() {
  const searching = state.search?.kind === "change";
  $("anotherBtn").hidden = !(state.finished || searching) || state.applying;
  $("anotherBtn").classList.toggle("quiet", searching);
  $("applyBtn").classList.toggle("quiet", state.finished);
  if (changeUnderWay()) $("applyLbl").replaceChildren(spinner(), " " + t("applyingButton"));
  else $("applyLbl").textContent = t("applyButton");
}

// The unit on the home network at `address`; `byName` when this computer found it there by its
// name rather than from the unit's own network.
function reportConnected(address, id, byName = false) {
  if (byName) report("ok", "connectedByName", { ip: address, name: { words: `${id}.local` } }, true);
  else report("ok", "connectedWithIp", { ip: address }, true);
  report("info", "nextPortal", { portal: { marked: "portalBold" } });
  // Linked only when it is an address: the unit's answer is not to pick where the link leads. Never
  // by its name either: the browser would go wherever answers to <id>.local then, and the user
  // would type the password there.
  if (!IPV4.test(address)) return;
  report("link", "openUnit", { url: "http://" + address });
  // Found by its name, the unit was just reached from where the computer is now.
  if (!byName) report("note", "openUnitNote");
}

function reportNotConfirmed(seen) {
  report("warn", "notConfirmed", { seconds: seen.seconds }, true);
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
    // The field shows the name the unit kept, as the record will.
    $("unitName").value = typeof info.name === "string" ? info.name : "";
    return info.name;
  }
  state.detection = { ...state.detection, info: { ...info, name } };
  return name;
}

// Adds the unit to the record of this tab, or updates its row when it was set up before.
function remember(entry) {
  const row = { ...entry, copied: false };
  const known = state.record.some((kept) => kept.id === row.id);
  state.record = known ? state.record.map((kept) => (kept.id === row.id ? row : kept)) : [...state.record, row];
  state.copy = "none";
  saveSession();
}

// Step 2's entries, or null when they cannot be sent as they are (the user was told why or went
// back from a question).
async function stepTwoEntries() {
  if (!$("staSsid").value.trim()) {
    alert(t("enterSsid"));
    return null;
  }
  const name = newName();
  if (name !== null && byteLength(name) > NAME_MAX_BYTES) {
    alert(t("unitNameTooLong", { bytes: byteLength(name), max: NAME_MAX_BYTES }));
    return null;
  }
  const entries = await wifiEntries({ ssid: $("staSsid").value, pass: $("staPass").value });
  return entries === null ? null : { ...entries, name };
}

// Which unit answers at the address now: the one step 2 shows ({}), another one ({ other: its
// information }) or none ({ failure }). Every unit answers at the same default address, so the
// computer may have joined another unit's network since step 1.
async function unitAtAddress() {
  report("info", "checkingUnit");
  try {
    const answer = await shellyRpc("Shelly.GetDeviceInfo");
    const info = answer.result ?? answer;
    return info.id === state.detection.info.id ? {} : { other: info };
  } catch (error) {
    return { failure: error };
  }
}

// Sends the Wi-Fi change. Returns "answered", or "unknown" when it was sent but no answer came:
// a unit may take the settings and leave its own network before its answer leaves. A refusal of
// the unit is thrown.
async function sendWifi({ ssid, pass }) {
  try {
    await shellyRpc("WiFi.SetConfig", { config: { sta: { ssid, pass, enable: true } } });
    return "answered";
  } catch (error) {
    if (error.status === NO_ANSWER_STATUS || error.status === undefined) return "unknown";
    throw error;
  }
}

// Waits for the unit on the home network and tells how it went: through the unit's own network
// first and, when that network is gone for this computer, on the home network by the unit's
// name. Returns CANCELLED when another unit was started during that search.
async function confirmJoined({ ssid }, id, unitName, sentAt) {
  report("info", "waitingForUnit");
  const searchable = unitKeys.has(id);
  const seen = await waitForAddress(ssid, searchable);
  const row = { id, name: unitName, ssid, address: seen.address, time: Date.now() };
  if (seen.address === null && searchable && (seen.computerLeft || seen.lastUnreachable)) {
    if ((await searchAfterChange(row, seen.computerLeft, sentAt)) === CANCELLED) return CANCELLED;
  } else {
    if (seen.address !== null) reportConnected(seen.address, id);
    else reportNotConfirmed(seen);
    remember(row);
    if (seen.address !== null && searchable) watchHome(seen.address, id);
  }
  state.finished = true;
}

function reportFailure(error) {
  report("err", "failed", { message: (error && error.failure) || { textName: "unknownError" } }, true);
}

function startApplying(entries) {
  const { id, name } = state.detection.info;
  endUnitWork();
  state.applying = true;
  state.finished = false;
  state.progress = [];
  state.home = null;
  state.lookNote = null;
  state.pending = { id, name: entries.name ?? name, ssid: entries.ssid, address: null, time: Date.now() };
  saveSession();
  renderAll();
  holdFocus($("wifiLog"));
}

function stopApplying() {
  state.applying = false;
  state.pending = null;
  saveSession();
  renderAll();
}

// Another unit answers where the one of step 2 did: nothing is sent to it, and step 1 comes
// back for it with the reason, its address kept and its own password to enter.
function anotherUnitFound(info) {
  stopApplying();
  Object.assign(state, freshUnit(), {
    notice: { kind: "warn", textName: "otherUnit", values: { id: { words: info.id || "\u2014" } } },
  });
  $("devPass").value = "";
  $("unitName").value = "";
  backToStepOne();
}

async function applyWifi() {
  if (busy()) return;
  const entries = await stepTwoEntries();
  if (entries === null) return;
  startApplying(entries);
  for (const note of entries.notes) report("info", note.textName, note.values);
  const { id } = state.detection.info;
  const found = await unitAtAddress();
  if (found.other) {
    anotherUnitFound(found.other);
    return;
  }
  if (found.failure) {
    report("info", "settingWifi");
    reportFailure(found.failure);
  } else {
    const unitName = await rename(entries.name);
    report("info", "settingWifi");
    try {
      const sentAt = Date.now();
      if ((await sendWifi(entries)) === "unknown") report("warn", "sentNoAnswer");
      if ((await confirmJoined(entries, id, unitName, sentAt)) === CANCELLED) return;
    } catch (error) {
      reportFailure(error);
    }
  }
  stopApplying();
  focusOutcome();
}

// Back to step 1 for the next unit; the home network's entries stay for it. A search for the unit
// before ends here: its row stays as not confirmed, with Look again.
function setUpAnother() {
  if (busyBesidesSearch()) return;
  endUnitWork();
  Object.assign(state, freshUnit(), { notice: { kind: "info", textName: "nextUnitReminder" }, copy: "none" });
  for (const [id, value] of Object.entries(FRESH_ENTRIES)) $(id).value = value;
  backToStepOne();
}

// Room kept between a revealed element and the window's edge.
const REVEAL_MARGIN_PX = 8;

// Step 1 again with its note, on the device password to enter. Step 2 was below, so on a narrow
// screen the note would be left above the window: it is scrolled fully into view, with the
// password field when both fit, else the note first.
function backToStepOne() {
  renderAll();
  const field = $("devPass");
  field.focus({ preventScroll: true });
  const note = $("nextNote").getBoundingClientRect();
  const bottom = field.getBoundingClientRect().bottom;
  let by = Math.max(0, bottom + REVEAL_MARGIN_PX - innerHeight);
  if (note.top - by < REVEAL_MARGIN_PX) by = note.top - REVEAL_MARGIN_PX;
  if (by !== 0) scrollBy({ top: by, behavior: scrollBehavior() });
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

// The outcome column on the job sheet: the address, and whether the unit's own network was closed.
function sheetCells(row) {
  const cells = recordCells(row, sheetTime);
  if (row.address !== null && row.ownNetwork === "closed") cells[OUTCOME_COLUMN] += ` (${t("recordOwnClosed")})`;
  return cells;
}

const RECORD_COLUMNS = ["recordName", "recordId", "recordNetwork", "recordOutcome", "recordTime"];
const OUTCOME_COLUMN = 3;
// Columns whose values are read as one piece (an id, an address, a time): never broken inside.
const WHOLE_VALUE_COLUMNS = new Set([1, 3, 4]);

function recordCell(row, value, column) {
  const node = el("td", {}, ...(column === OUTCOME_COLUMN ? outcomeValue(row, value) : [cell(value)]));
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
  if (changed("recordNote", state.recordNote, redraw)) {
    const note = state.recordNote;
    $("recordNote").textContent = note ? t(note.textName, note.values) : "";
  }
  if (!changed("record", state.record, redraw)) return;
  $("record").tBodies[0].replaceChildren(...state.record.map((row) => el("tr", {},
    ...recordCells(row).map((value, column) => recordCell(row, value, column)))));
  fitRecord();
}

// The outcome of a row: its address or "not confirmed", with what more is known or can be done
// below it: the unit's own network closed, or Look again for a unit that can be searched for.
function outcomeValue(row, value) {
  const more = [];
  if (row.address !== null && row.ownNetwork === "closed") more.push(el("span", { className: "own-closed" }, t("recordOwnClosed")));
  if (row.address === null && unitKeys.has(row.id)) more.push(lookButton(row));
  return more.length === 0 ? [cell(value)] : [el("span", { className: "outcome" }, cell(value), ...more)];
}

function lookButton(row) {
  const button = el("button", { type: "button", className: "look quiet", disabled: busy(),
    "aria-label": t("lookAgainFor", { unit: { words: row.name || row.id } }) }, t("lookAgainButton"));
  button.dataset.id = row.id;
  return button;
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
  return [line(RECORD_COLUMNS.map((name) => t(name))), ...state.record.map((row) => line(sheetCells(row)))]
    .join("\n") + "\n";
}

async function copyRecord() {
  try {
    await navigator.clipboard.writeText(recordText());
    state.copy = "done";
    state.record = state.record.map((row) => ({ ...row, copied: true }));
    saveSession();
  } catch {
    state.copy = "failed";
  }
  renderRecord();
}

// Keeps the record and a change under way for the life of the tab, so a reload or Back and
// Forward show them again; nothing once there is nothing to keep. The password is never kept.
function saveSession() {
  try {
    if (state.record.length === 0 && state.pending === null) sessionStorage.removeItem(SESSION_KEY);
    else sessionStorage.setItem(SESSION_KEY, JSON.stringify({ record: state.record, pending: state.pending }));
  } catch {
    // Storage refused (a private window may): the page goes on without it.
  }
}

// What an earlier page of this tab kept; a change still under way then is recorded as not
// confirmed, since how it ended was never seen.
function restoreSession() {
  let kept = null;
  try {
    kept = JSON.parse(sessionStorage.getItem(SESSION_KEY) || "null");
  } catch {
    return;
  }
  if (!kept || !Array.isArray(kept.record)) return;
  state.record = kept.record;
  if (kept.pending) {
    remember(kept.pending);
    state.notice = { kind: "warn", textName: "changeInterrupted", values: { unit: { words: kept.pending.name || kept.pending.id } } };
  }
}

// The browser's own question before leaving while a change is under way or rows were not copied.
function confirmLeaving(event) {
  if (!changeUnderWay() && state.record.every((row) => row.copied)) return;
  event.preventDefault();
  event.returnValue = "";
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
  renderHome(redraw);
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

// Redraws everything from the state, so messages already shown change language too; when the
// language's texts cannot be had, the page stays as it was and the menu shows so.
function setLanguage(code) {
  if (loadTexts(code)) state.language = code;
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

// Enter in any of these fields does what their step's button does.
function onEnter(ids, action) {
  for (const id of ids) {
    $(id).addEventListener("keydown", (event) => {
      if (event.key === "Enter") action();
    });
  }
}

function closeNetworks() {
  state.scan = { ...state.scan, open: false };
  renderAll();
  $("staSsid").focus();
}

function listen() {
  $("language").addEventListener("change", (event) => setLanguage(event.target.value));
  // The second click of a double click on "Set up another ATS" lands on what moved under the
  // pointer: it must not start a connection.
  $("detectBtn").addEventListener("click", (event) => {
    if (event.detail < 2) detect();
  });
  onEnter(["ip", "devPass"], detect);
  onEnter(["staPass"], applyWifi);
  $("networks").addEventListener("keydown", (event) => {
    if (event.key === "Escape") closeNetworks();
  });
  $("applyBtn").addEventListener("click", applyWifi);
  $("staSsid").addEventListener("input", renderSsidLength);
  $("scanBtn").addEventListener("click", scanNetworks);
  $("anotherBtn").addEventListener("click", setUpAnother);
  $("copyBtn").addEventListener("click", copyRecord);
  $("lookBtn").addEventListener("click", () => lookAgain(state.detection.info?.id, "outcome"));
  $("closeOwnBtn").addEventListener("click", closeOwnNetwork);
  $("record").addEventListener("click", (event) => {
    const button = event.target.closest("button.look");
    if (button) lookAgain(button.dataset.id, "record");
  });
  matchMedia(WIDE_SCREEN).addEventListener("change", fitRecord);
  addEventListener("beforeunload", confirmLeaving);
  for (const toggle of document.querySelectorAll(".toggle")) {
    toggle.addEventListener("click", () => togglePassword(toggle));
  }
}

// Drawn once, in the chosen language, before the first paint.
function start() {
  const wanted = browserLanguage();
  state.language = loadTexts(wanted) ? wanted : pageLanguage();
  restoreSession();
  $("language").replaceChildren(...languageOptions());
  drawProductLink();
  watchLogo();
  listen();
  render();
}

start();
