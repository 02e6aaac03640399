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
