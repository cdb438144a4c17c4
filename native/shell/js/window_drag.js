// Drag regions: a primary-button press on an element marked `data-bridge-drag-region` (or inside
// one) moves the window, and a double click toggles maximise. The nearest element carrying the
// attribute decides, so a child marked `data-bridge-drag-region="false"` opts out of its
// parent's region (a button in a custom title bar, say).
"use strict";

const ATTRIBUTE = "data-bridge-drag-region";

function dragRegionOf(event) {
  for (const node of event.composedPath()) {
    if (!(node instanceof Element) || !node.hasAttribute(ATTRIBUTE)) continue;
    return node.getAttribute(ATTRIBUTE) === "false" ? null : node;
  }
  return null;
}

document.addEventListener("mousedown", (event) => {
  if (event.button !== 0 || dragRegionOf(event) === null) return;
  // Keeps the press from starting a text selection that would follow the moving window.
  event.preventDefault();
  const label = window.__BRIDGE_INTERNALS__.metadata.currentWindow.label;
  const cmd =
    event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
  window.__BRIDGE_INTERNALS__.invoke(cmd, { label }).catch((reason) => {
    console.warn("[Bridge] drag region: " + cmd + " failed:", reason);
  });
});
