// Clicks on links that would open a new browsing context go to the desktop instead.
window.addEventListener("click", function (event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
    return;
  }
  var link = event.composedPath().find(function (entry) {
    return entry instanceof Node && entry.nodeName.toUpperCase() === "A";
  });
  if (!link || !link.href || (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey)) {
    return;
  }
  var url;
  try {
    url = new URL(link.href);
  } catch (notAUrl) {
    return;  // e.g. an SVG link, whose href is not a text
  }
  if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) === -1) {
    return;
  }
  event.preventDefault();
  // Not awaited: a refusal shows only as an unhandled rejection in the console.
  window.__BRIDGE_INTERNALS__.invoke("plugin:opener|open_url", { url: url });
});
