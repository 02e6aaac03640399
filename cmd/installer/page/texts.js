// The page's texts in the state's language: as strings, as nodes, and on the document's own
// elements (data-t, data-t-placeholder, data-t-aria-label).
import { FALLBACK_LANGUAGE, TEXTS } from "./text_table.js";
import { state } from "./state.js";
import { el, whole } from "./dom.js";
import { DEFAULT_ADDRESS, DEVELOPER_NAME, DEVELOPER_URL, PORTAL_URL, UNIT_NETWORK, shown } from "./vendor.js";

// The template called `name` in the current language, or in English when the language lacks it.
function template(name) {
  return TEXTS[state.language]?.[name] ?? TEXTS[FALLBACK_LANGUAGE][name] ?? "";
}

// A template's parts between its bold marks (**): the odd-numbered parts are shown in bold.
const BOLD_MARK = "**";
const boldParts = (text) => text.split(BOLD_MARK);

// The text called `name` in the current language, with its {placeholders} filled from `values`.
export function t(name, values = {}) {
  return boldParts(template(name)).join("").replace(/\{(\w+)\}/g, (match, key) => {
    if (!(key in values)) return match;
    const value = resolveValue(values[key]);
    return value instanceof Node ? value.textContent : value;
  });
}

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
export function tNodes(name, values = {}) {
  return boldParts(template(name)).flatMap((part, index) => {
    const nodes = filledNodes(part, values);
    return index % 2 === 1 ? [el("b", {}, ...nodes)] : nodes;
  });
}

const wholeValue = (value) => (value instanceof Node ? value : whole(value));

function filledNodes(text, values) {
  const nodes = [];
  let rest = 0;
  for (const match of text.matchAll(/\{(\w+)\}/g)) {
    const key = match[1];
    let node;
    if (key in values) node = wholeValue(resolveValue(values[key]));
    else if (key in MARKED_VALUES) node = MARKED_VALUES[key]();
    else continue;
    nodes.push(text.slice(rest, match.index), node);
    rest = match.index + match[0].length;
  }
  nodes.push(text.slice(rest));
  return nodes.filter((node) => node !== "");
}

// Fills every static text of the document from the table.
export function applyTexts() {
  // The markup carries the English title, so the document has one before this runs.
  document.title = t("title");
  for (const node of document.querySelectorAll("[data-t]")) node.replaceChildren(...tNodes(node.dataset.t));
  for (const node of document.querySelectorAll("[data-t-placeholder]")) node.placeholder = t(node.dataset.tPlaceholder);
  for (const node of document.querySelectorAll("[data-t-aria-label]")) {
    node.setAttribute("aria-label", t(node.dataset.tAriaLabel));
  }
}
