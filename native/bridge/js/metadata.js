// Tells the page which window and web view it lives in; the global object's window and webview
// namespaces address their commands with these labels.
(function () {
  "use strict";

  Object.defineProperty(window.__BRIDGE_INTERNALS__, "metadata", {
    value: Object.freeze({
      currentWindow: Object.freeze({ label: __TEMPLATE_window_label__ }),
      currentWebview: Object.freeze({ label: __TEMPLATE_webview_label__ }),
    }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
