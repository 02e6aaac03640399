// The page's entry: draws the page once, in the chosen language, and listens. Every module it
// imports has run by the time start() does.
import { state } from "./state.js";
import { $, icon } from "./dom.js";
import { applyTexts } from "./texts.js";
import { drawWith } from "./screen.js";
import { PRODUCT_URL, shown } from "./vendor.js";
import { browserLanguage, languageOptions, loadTexts, pageLanguage } from "./language.js";
import { renderControls, renderSteps, renderToggles, togglePassword } from "./controls.js";
import { renderDetection } from "./step_one.js";
import { connect, joinForMe, learnJoining, refreshOffer, renderJoin } from "./join.js";
import { closeNetworks, renderAccessPoints, renderOpenNetwork, renderScan, scanNetworks } from "./scan.js";
import { renderSsidLength } from "./wifi_checks.js";
import { applyWifi, renderApply } from "./step_two.js";
import { renderProgress } from "./progress.js";
import { lookAgain, renderHome } from "./home.js";
import { closeOwnNetwork, closeOwnNetworkOf } from "./own_network.js";
import { confirmLeaving, restoreSession } from "./record.js";
import { WIDE_SCREEN, WIDER_SCREEN, copyRecord, fitRecord, renderRecord } from "./record_view.js";
import { setUpAnother } from "./next_unit.js";

// Draws what depends on the state; `redraw` draws every area again, as after a change of language.
function renderAll(redraw = false) {
  renderSteps();
  renderDetection(redraw);
  renderJoin(redraw);
  renderScan(redraw);
  renderSsidLength();
  renderOpenNetwork();
  renderAccessPoints();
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

function listen() {
  $("language").addEventListener("change", (event) => setLanguage(event.target.value));
  // The second click of a double click on "Set up another ATS" lands on what moved under the
  // pointer: it must not start a connection.
  $("detectBtn").addEventListener("click", (event) => {
    if (event.detail < 2) connect();
  });
  onEnter(["ip", "devPass"], connect);
  $("joinBtn").addEventListener("click", joinForMe);
  $("ip").addEventListener("change", refreshOffer);
  onEnter(["staPass"], applyWifi);
  $("networks").addEventListener("keydown", (event) => {
    if (event.key === "Escape") closeNetworks();
  });
  $("applyBtn").addEventListener("click", applyWifi);
  $("staSsid").addEventListener("input", renderSsidLength);
  $("staSsid").addEventListener("input", renderOpenNetwork);
  $("staSsid").addEventListener("input", renderAccessPoints);
  $("scanBtn").addEventListener("click", scanNetworks);
  $("anotherBtn").addEventListener("click", setUpAnother);
  $("copyBtn").addEventListener("click", copyRecord);
  $("lookBtn").addEventListener("click", () => lookAgain(state.detection.info?.id, "outcome"));
  $("closeOwnBtn").addEventListener("click", closeOwnNetwork);
  $("record").addEventListener("click", (event) => {
    const look = event.target.closest("button.look");
    if (look) lookAgain(look.dataset.id, "record");
    const close = event.target.closest("button.close-own");
    if (close) closeOwnNetworkOf(close.dataset.id);
  });
  for (const width of [WIDE_SCREEN, WIDER_SCREEN]) matchMedia(width).addEventListener("change", fitRecord);
  addEventListener("beforeunload", confirmLeaving);
  for (const toggle of document.querySelectorAll(".toggle")) {
    toggle.addEventListener("click", () => togglePassword(toggle));
  }
}

// Drawn once, in the chosen language, before the first paint. A reload shows step 1 again, so the
// place the window was scrolled to before means nothing now: the page starts at its top, with a
// note for the user (a change the reload interrupted) in view.
function start() {
  const wanted = browserLanguage();
  state.language = loadTexts(wanted) ? wanted : pageLanguage();
  restoreSession();
  $("language").replaceChildren(...languageOptions());
  drawProductLink();
  watchLogo();
  listen();
  render();
  history.scrollRestoration = "manual";
  if (state.notice) $("nextNote").scrollIntoView({ block: "nearest" });
  learnJoining();
}

drawWith(renderAll);
start();
