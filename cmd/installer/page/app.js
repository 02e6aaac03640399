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

const POLL_ATTEMPTS = 15;
const POLL_INTERVAL_MS = 1000;
const ICONS = { info: "\u24D8", ok: "\u2713", warn: "\u26A0", err: "\u2717" };

// What Wi-Fi allows: names of at most 32 bytes, passphrases of 8 to 63 characters or 64 hex digits.
const SSID_MAX_BYTES = 32;
const PASS_MIN = 8;
const PASS_MAX = 63;
const LOCK = "\u{1F512}";

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let lang = "en";

// What the page has found and done; the render functions draw the screen from it.
const state = {
  // idle | running | found (info) | failed (address)
  detection: { phase: "idle" },
  applying: false,
  // The step-2 messages shown so far, each { kind, textName, values }.
  progress: [],
  // idle | running | listed (networks) | failed; `open` is false once a network was picked.
  scan: { phase: "idle", networks: [], open: false },
  // Which password fields show their characters.
  revealed: { devPass: false, staPass: false },
};

// The text called `name` in the current language, with its {placeholders} filled from `values`.
function t(name, values = {}) {
  const template = (TEXTS[lang] || {})[name] ?? "";
  return template.replace(/\{(\w+)\}/g, (match, key) => {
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
  connected: () => el("b", {}, t("connectedTitle")),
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
// elements, so a translation may put them anywhere in its sentence.
function tNodes(name, values = {}) {
  const template = (TEXTS[lang] || {})[name] ?? "";
  const nodes = [];
  let rest = 0;
  for (const match of template.matchAll(/\{(\w+)\}/g)) {
    const key = match[1];
    let node;
    if (key in values) node = resolveValue(values[key]);
    else if (key in MARKED_VALUES) node = MARKED_VALUES[key]();
    else continue;
    nodes.push(template.slice(rest, match.index), node);
    rest = match.index + match[0].length;
  }
  nodes.push(template.slice(rest));
  return nodes.filter((node) => node !== "");
}

// Fills every static text of the document from the table.
function applyTexts() {
  for (const node of document.querySelectorAll("[data-t]")) node.replaceChildren(...tNodes(node.dataset.t));
  for (const node of document.querySelectorAll("[data-t-placeholder]")) node.placeholder = t(node.dataset.tPlaceholder);
  for (const node of document.querySelectorAll("[data-t-aria-label]")) {
    node.setAttribute("aria-label", t(node.dataset.tAriaLabel));
  }
}

function callout(kind, ...parts) {
  return el("div", { className: "callout " + kind },
    el("span", { className: "icon", "aria-hidden": "true" }, ICONS[kind]),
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

async function shellyRpc(method, params) {
  const call = { ip: $("ip").value.trim(), method, params: params || {} };
  const password = $("devPass").value.trim();
  if (password) {
    call.auth_user = "admin";
    call.auth_pass = password;
  }
  const response = await fetch("/api/rpc", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(call),
  });
  if ((response.status < 200 || response.status > 299) && response.status !== 401) {
    throw rpcError({ textName: "httpStatus", values: { status: response.status } }, response.status);
  }
  let answer;
  try {
    answer = JSON.parse(await response.text());
  } catch {
    throw rpcError({ textName: response.status === 401 ? "wrongPasswordError" : "unreadableAnswer" }, response.status);
  }
  if (answer && answer.error) {
    // The unit's or the relay's own words, shown as they came.
    const words = typeof answer.error === "string" ? answer.error : JSON.stringify(answer.error);
    throw rpcError({ words }, response.status);
  }
  return answer;
}

function renderDetection() {
  const { phase } = state.detection;
  const button = $("detectBtn");
  button.disabled = phase === "running";
  button.textContent = t(phase === "running" ? "connectingButton" : "connectButton");
  $("devOk").hidden = phase !== "found";
  $("devErr").hidden = phase !== "failed";
  $("wifiCard").hidden = phase !== "found";
  if (phase === "found") $("devOk").replaceChildren(deviceBlock(state.detection.info));
  if (phase === "failed") {
    $("devErr").replaceChildren(callout("err", ...tNodes("cannotReach", { ip: state.detection.address })));
  }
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
// password fails here; a unit without the method goes on as before.
async function checkPassword(info) {
  if (info.auth_en !== true) return;
  if (!$("devPass").value.trim()) throw rpcError({ textName: "wrongPasswordError" }, 401);
  try {
    await shellyRpc("WiFi.GetConfig");
  } catch (error) {
    if (error.status === 401) throw error;
  }
}

async function detect() {
  const address = $("ip").value.trim();
  if (!address) {
    alert(t("enterAddress"));
    return;
  }
  state.detection = { phase: "running" };
  renderDetection();
  try {
    const answer = await shellyRpc("Shelly.GetDeviceInfo");
    const info = answer.result ?? answer;
    await checkPassword(info);
    state.detection = { phase: "found", info };
    renderDetection();
    $("wifiCard").scrollIntoView({ behavior: "smooth", block: "start" });
  } catch {
    state.detection = { phase: "failed", address };
    renderDetection();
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
  const bars = el("span", { className: "bars", "aria-hidden": "true" },
    "\u2582\u2584\u2586\u2588".slice(0, level),
    el("span", { className: "off" }, "\u2582\u2584\u2586\u2588".slice(level)));
  const button = el("button", {
    type: "button",
    "aria-label": t(secured ? "networkSecured" : "networkOpen", { ssid: network.ssid, level }),
  }, el("span", {}, network.ssid), el("span", {}, bars,
    secured ? el("span", { className: "lock", "aria-hidden": "true" }, LOCK) : ""));
  button.addEventListener("click", () => {
    $("staSsid").value = network.ssid;
    state.scan.open = false;
    renderScan();
    $("staPass").focus();
  });
  return el("li", {}, button);
}

function renderScan() {
  const { phase, networks, open } = state.scan;
  const button = $("scanBtn");
  button.disabled = phase === "running";
  if (phase === "running") button.replaceChildren(spinner(), t("scanButton"));
  else button.textContent = t("scanButton");
  $("scanNote").hidden = phase !== "failed";
  $("scanNote").textContent = phase === "failed" ? t("scanFailed") : "";
  $("networks").hidden = !(phase === "listed" && open);
  $("networks").replaceChildren(...(phase === "listed" ? networks.map(networkItem) : []));
}

// Only on request: on some units a scan briefly drops the computer off the unit's network.
async function scanNetworks() {
  state.scan = { phase: "running", networks: [], open: false };
  renderScan();
  try {
    const answer = await shellyRpc("WiFi.Scan");
    const networks = strongestByName((answer.result ?? answer).results || []);
    if (networks.length === 0) throw new Error("no networks");
    state.scan = { phase: "listed", networks, open: true };
  } catch {
    state.scan = { phase: "failed", networks: [], open: false };
  }
  renderScan();
}

function renderToggles() {
  for (const button of document.querySelectorAll(".toggle")) {
    const field = button.dataset.for;
    const revealed = state.revealed[field];
    $(field).type = revealed ? "text" : "password";
    button.textContent = t(revealed ? "hideButton" : "showButton");
    button.setAttribute("aria-pressed", String(revealed));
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
  if (length > PASS_MAX && !/^[0-9a-fA-F]{64}$/.test(pass)) return t("passTooLong", { length, max: PASS_MAX });
  return null;
}

// False when the entries cannot be right and the user does not want them sent as they are.
function entriesAccepted(ssid, pass) {
  if (new TextEncoder().encode(ssid).length > SSID_MAX_BYTES) {
    alert(t("ssidTooLong", { max: SSID_MAX_BYTES }));
    return false;
  }
  const unusual = unusualPassword(pass);
  return unusual === null || confirm(unusual);
}

// Asks the unit for its home-network address until it has one. Also tells what the polls saw,
// to explain a failure: how many did not reach the unit, how many found it still joining.
async function waitForAddress() {
  const seen = { address: null, unreachable: 0, joining: 0 };
  for (let attempt = 0; attempt < POLL_ATTEMPTS; attempt++) {
    await sleep(POLL_INTERVAL_MS);
    try {
      const answer = await shellyRpc("WiFi.GetStatus");
      const status = answer.result ?? answer;
      if (status.sta_ip && status.sta_ip !== "0.0.0.0") {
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

function report(kind, textName, values = {}) {
  state.progress.push({ kind, textName, values });
  renderProgress();
}

function progressEntry({ kind, textName, values }) {
  if (kind === "link") {
    return el("p", { className: "open-unit" },
      el("a", { href: values.url, target: "_blank", rel: "noopener noreferrer" }, t(textName, values)));
  }
  return callout(kind, ...tNodes(textName, values));
}

function renderProgress() {
  $("wifiLog").hidden = state.progress.length === 0;
  $("wifiLog").replaceChildren(...state.progress.map(progressEntry));
}

function renderApply() {
  $("applyBtn").disabled = state.applying;
  if (state.applying) $("applyLbl").replaceChildren(spinner(), " " + t("applyingButton"));
  else $("applyLbl").textContent = t("applyButton");
}

function reportConnected(address) {
  report("ok", "connectedWithIp", { ip: address });
  report("info", "nextPortal", { portal: { marked: "portalBold" } });
  report("link", "openUnit", { url: "http://" + address });
}

function reportNotConfirmed(seen) {
  report("warn", "notConfirmed");
  if (seen.unreachable > POLL_ATTEMPTS / 2) report("info", "lostUnitNetwork");
  else if (seen.joining > 0) report("info", "notJoined");
}

async function applyWifi() {
  const ssid = $("staSsid").value.trim();
  const pass = $("staPass").value.trim();
  if (!ssid) {
    alert(t("enterSsid"));
    return;
  }
  if (!entriesAccepted(ssid, pass)) return;
  state.applying = true;
  state.progress = [];
  renderApply();
  report("info", "settingWifi");
  try {
    await shellyRpc("WiFi.SetConfig", { config: { sta: { ssid, pass, enable: true } } });
    report("info", "waitingForUnit");
    const seen = await waitForAddress();
    if (seen.address !== null) reportConnected(seen.address);
    else reportNotConfirmed(seen);
  } catch (error) {
    report("err", "failed", { message: (error && error.failure) || { textName: "unknownError" } });
  } finally {
    state.applying = false;
    renderApply();
  }
}

// Draws the whole page in the current language from the state.
function render() {
  applyTexts();
  $("productLink").href = PRODUCT_URL;
  $("productLink").textContent = shown(PRODUCT_URL);
  renderDetection();
  renderScan();
  renderToggles();
  renderApply();
  renderProgress();
}

// Hidden when it cannot be shown, also when it failed before this script ran.
const logo = $("logo");
logo.addEventListener("error", () => {
  logo.hidden = true;
});
if (logo.complete && logo.naturalWidth === 0) logo.hidden = true;

render();
$("detectBtn").addEventListener("click", detect);
$("ip").addEventListener("keydown", (event) => {
  if (event.key === "Enter") detect();
});
$("applyBtn").addEventListener("click", applyWifi);
$("scanBtn").addEventListener("click", scanNetworks);
for (const toggle of document.querySelectorAll(".toggle")) {
  toggle.addEventListener("click", () => togglePassword(toggle));
}
