// Checks of the page's boxes, shared by the tests that look at it at several widths and in
// several languages.

// Below this window width the page stacks its fields.
const STACKED_BELOW = 560;

/** What is wrong with the layout as it is now, one line per fault. */
export function layoutProblems(page, stackedBelow = STACKED_BELOW) {
  return page.evaluate((stackedBelow) => {
    const problems = [];
    const shows = (node) => {
      const box = node.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(node).visibility !== "hidden";
    };
    const describe = (node) => node.id ? `#${node.id}` :
      `${node.tagName.toLowerCase()} "${(node.innerText || node.getAttribute("placeholder") || "").slice(0, 40)}"`;
    const px = (value) => parseFloat(value) || 0;
    const viewport = document.documentElement.clientWidth;

    if (document.documentElement.scrollWidth > viewport) {
      problems.push(`the page is ${document.documentElement.scrollWidth} px wide in a ${viewport} px window`);
    }
    for (const card of document.querySelectorAll(".card")) {
      if (!shows(card)) continue;
      const box = card.getBoundingClientRect();
      const style = getComputedStyle(card);
      const left = box.left + px(style.borderLeftWidth) + px(style.paddingLeft);
      const right = box.right - px(style.borderRightWidth) - px(style.paddingRight);
      for (const node of card.querySelectorAll("*")) {
        if (!shows(node) || node.closest("svg") && node.tagName !== "svg") continue;
        const inner = node.getBoundingClientRect();
        if (inner.left < left - 0.5 || inner.right > right + 0.5) {
          problems.push(`${describe(node)} leaves the card: ${inner.left.toFixed(1)}..${inner.right.toFixed(1)} ` +
            `outside ${left.toFixed(1)}..${right.toFixed(1)}`);
        }
      }
      if (viewport >= stackedBelow) continue;
      // Stacked: every field, password box and full-width button spans the card's content.
      for (const node of card.querySelectorAll(".field, .field > input, .secret, button.full")) {
        if (!shows(node)) continue;
        const inner = node.getBoundingClientRect();
        if (Math.abs(inner.left - left) > 1 || Math.abs(inner.right - right) > 1) {
          problems.push(`${describe(node)} does not span the card: ${inner.left.toFixed(1)}..${inner.right.toFixed(1)} ` +
            `in ${left.toFixed(1)}..${right.toFixed(1)}`);
        }
      }
    }
    for (const node of document.querySelectorAll("button, label, h1, h2, .subtitle, .ds-value, .ds-label, .callout > span, th, td")) {
      if (shows(node) && node.scrollWidth > node.clientWidth + 1) {
        problems.push(`${describe(node)} is cut off: ${node.scrollWidth} px of text in ${node.clientWidth} px`);
      }
    }
    const canvas = document.createElement("canvas").getContext("2d");
    for (const input of document.querySelectorAll("input[placeholder]")) {
      if (!shows(input) || input.value !== "" || input.placeholder === "") continue;
      const style = getComputedStyle(input);
      canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const needed = canvas.measureText(input.placeholder).width;
      const room = input.clientWidth - px(style.paddingLeft) - px(style.paddingRight);
      if (needed > room) problems.push(`the placeholder of ${describe(input)} needs ${needed.toFixed(1)} px, has ${room}`);
    }
    return problems;
  }, stackedBelow);
}

/** What the shared layout checks leave out: any box whose content is wider than itself, content
 * cut at the bottom, a box past the window's edge, a word of a caption broken inside. */
function findClipping() {
  const problems = [];
  const root = document.documentElement;
  const name = (e) => (e.id ? "#" + e.id : e.tagName.toLowerCase() + (e.classList[0] ? "." + e.classList[0] : "")) +
    ` "${e.textContent.trim().slice(0, 40)}"`;
  const scrolls = (e) => ["auto", "scroll"].includes(getComputedStyle(e).overflowX);
  const inScroller = (e) => {
    for (let up = e.parentElement; up && up !== document.body; up = up.parentElement) if (scrolls(up)) return true;
    return false;
  };
  for (const e of document.body.querySelectorAll("*")) {
    if (!e.checkVisibility() || e.closest("svg")) continue;
    const style = getComputedStyle(e);
    if (style.display !== "inline" && e.tagName !== "INPUT" && !scrolls(e) && e.scrollWidth > e.clientWidth) {
      problems.push(`${name(e)}: content ${e.scrollWidth}px in ${e.clientWidth}px`);
    }
    if (["hidden", "clip"].includes(style.overflowY) && e.scrollHeight > e.clientHeight) {
      problems.push(`${name(e)}: content ${e.scrollHeight}px high in ${e.clientHeight}px`);
    }
    const box = e.getBoundingClientRect();
    if (!inScroller(e) && (box.left < -0.5 || box.right > root.clientWidth + 0.5)) {
      problems.push(`${name(e)}: spans ${Math.round(box.left)}..${Math.round(box.right)}px`);
    }
  }
  // Captions and headings break between words, or at a word's own hyphen or soft hyphen, never
  // elsewhere inside a word.
  for (const e of document.body.querySelectorAll("h1, h2, label, button, th, .ds-label, td.warn")) {
    if (!e.checkVisibility()) continue;
    const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const part of node.data.matchAll(/[^\s\-\u00ad]+/g)) {
        const first = lineOf(node, part.index);
        const last = lineOf(node, part.index + part[0].length - 1);
        if (first !== last) problems.push(`${name(e)}: "${part[0]}" is broken across lines`);
      }
    }
  }
  return problems;

  // The line a character stands on; its last box, since the box of a character right after a
  // soft hyphen also holds the hyphen drawn at the end of the line before.
  function lineOf(node, index) {
    const range = document.createRange();
    range.setStart(node, index);
    range.setEnd(node, index + 1);
    const boxes = [...range.getClientRects()];
    return Math.round(boxes[boxes.length - 1]?.top ?? 0);
  }
}

/** What findClipping finds on the page as it is now, one line per fault. */
export const clippingProblems = (page) => page.evaluate(findClipping);

/**
 * Draws the page in each of `languages` (by its menu) at each of `widths`, 900 px high, and gives
 * what layoutProblems and findClipping find there, each line led by `state`, the language and the
 * width; `visit(code, width)` runs at each, for a screenshot, say. Ends in English at 1280 px.
 */
export async function problemsInLanguages(page, state, languages, widths, visit = async () => {}) {
  const problems = [];
  for (const code of languages) {
    await page.selectOption("#language", code);
    for (const width of widths) {
      await page.setViewportSize({ width, height: 900 });
      const found = [...await layoutProblems(page), ...await clippingProblems(page)];
      problems.push(...found.map((problem) => `${state}, ${code}, ${width}px: ${problem}`));
      await visit(code, width);
    }
  }
  await page.selectOption("#language", "en");
  await page.setViewportSize({ width: 1280, height: 900 });
  return problems;
}
