// First script of every main-frame document: marks the page as hosted by the bridge, creates
// the internal object that the later scripts fill, and defines the script-message endpoint
// that the fallback transport writes to.
(function () {
  "use strict";

  Object.defineProperty(window, "isBridge", {
    value: true,
    writable: false,
    configurable: false,
    enumerable: true,
  });

  // Non-writable so that page script cannot swap the object the transport and callbacks live
  // in; its members are added one by one by the scripts that follow.
  if (!("__BRIDGE_INTERNALS__" in window)) {
    Object.defineProperty(window, "__BRIDGE_INTERNALS__", {
      value: { plugins: {} },
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }

  // The engine exposes the handler only as window.webkit.messageHandlers.ipc; `window.ipc` is
  // the stable, frozen name the fallback transport uses. The handler is looked up on each call
  // because the engine materialises it lazily.
  if (!("ipc" in window)) {
    const ipc = Object.freeze({
      postMessage(message) {
        window.webkit.messageHandlers.ipc.postMessage(message);
      },
    });
    Object.defineProperty(window, "ipc", {
      value: ipc,
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }
})();
