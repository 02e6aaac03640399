// Helpers that build and move about the document; strings always become text, never markup.

export const $ = (id) => document.getElementById(id);
export const scrollBehavior = () => (matchMedia("(prefers-reduced-motion: reduce)").matches ? "auto" : "smooth");

// Builds an element; string children become text nodes, never markup.
export function el(tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key.startsWith("aria-")) node.setAttribute(key, value);
    else node[key] = value;
  }
  node.append(...children);
  return node;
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

export function icon(kind) {
  const drawing = svg("svg", {
    viewBox: "0 0 16 16", fill: "none", stroke: "currentColor", "stroke-width": 1.6,
    "stroke-linecap": "round", "stroke-linejoin": "round", focusable: "false",
  });
  for (const [tag, attributes] of ICON_SHAPES[kind]) drawing.append(svg(tag, attributes));
  return drawing;
}

// Signal strength as four bars, the first `level` of them lit.
export function signalBars(level) {
  const drawing = svg("svg", { viewBox: "0 0 18 14", fill: "currentColor", focusable: "false" });
  for (let bar = 0; bar < 4; bar++) {
    const height = 4 + bar * 3;
    drawing.append(svg("rect", {
      x: bar * 4.5, y: 14 - height, width: 3, height, rx: 0.5, class: bar < level ? "on" : "off",
    }));
  }
  return drawing;
}

export function callout(kind, ...parts) {
  return el("div", { className: "callout " + kind },
    el("span", { className: "icon", "aria-hidden": "true" }, icon(kind)),
    el("span", {}, ...parts));
}

export function spinner() {
  return el("span", { className: "spinner", "aria-hidden": "true" });
}

// A longer word (a raw error) may still break rather than run out of a phone's window.
const WHOLE_MAX = 28;

// A value that is a single word with hyphens, such as an id or a ".local" name, kept whole on a
// line instead of broken at a hyphen ("torvik-ats-" / "a1b2c3.local"); other text as it is.
export function whole(text) {
  const value = String(text);
  return /^\S*-\S*$/.test(value) && value.length <= WHOLE_MAX ? el("span", { className: "whole" }, value) : value;
}

// One label/value item of the device-information block.
export function ds(label, value) {
  return el("div", {},
    el("span", { className: "ds-label" }, label),
    el("span", { className: "ds-value" }, whole(value)));
}

// A control that an action disables or hides would drop the focus to the page: the action's
// status, which is announced, holds it instead.
export function holdFocus(status) {
  const at = document.activeElement;
  if (!at || at === document.body || at.disabled || !at.checkVisibility()) status.focus();
}
