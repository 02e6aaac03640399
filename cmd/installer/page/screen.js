// Asking for the screen to be drawn again, from modules the entry module imports: the entry hands
// over its drawing with drawWith, so no module needs to import the entry.

let drawAll = () => {};

// Draws what depends on the state; `redraw` draws every area again, as after a change of language.
export function renderAll(redraw = false) {
  drawAll(redraw);
}

export function drawWith(draw) {
  drawAll = draw;
}

// The state each area was last drawn from: an area is drawn again only when its state changed,
// so live regions announce news only, and focus stays where it is.
const drawn = new Map();

export function changed(area, value, redraw) {
  if (!redraw && drawn.get(area) === value) return false;
  drawn.set(area, value);
  return true;
}
