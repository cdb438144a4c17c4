// The page side of the invoke bridge: callbacks, `invoke`, and the event system's bookkeeping.
// Everything lives in one function scope; only the members defined on
// `window.__BRIDGE_INTERNALS__` (and the event internals object) are visible to the page.
(function () {
  "use strict";

  __TEMPLATE_freeze_prototype__;

  const internals = window.__BRIDGE_INTERNALS__;

  function define(target, name, value) {
    Object.defineProperty(target, name, {
      value,
      writable: false,
      configurable: false,
      enumerable: true,
    });
  }

  function deepFreeze(object) {
    for (const value of Object.values(object)) {
      if (typeof value === "object" && value !== null) deepFreeze(value);
    }
    return Object.freeze(object);
  }

  // --- Pattern ----------------------------------------------------------------------------
  // The "brownfield" pattern hands every message straight to the transport.
  define(internals, "__BRIDGE_PATTERN__", deepFreeze({ pattern: "brownfield" }));

  // --- Dispatcher -------------------------------------------------------------------------
  define(
    internals,
    "ipc",
    Object.freeze(function ipc(message) {
      internals.postMessage(message);
    })
  );

  // --- Callbacks and invoke ---------------------------------------------------------------
  const callbacks = new Map();

  function convertFileSrc(filePath, protocol = "asset") {
    return protocol + "://localhost/" + encodeURIComponent(filePath);
  }

  // Ids are fresh random 32-bit numbers rather than a counter, so that a late answer meant for
  // the previous document of this view is unlikely to hit a callback of the new one. An id that
  // is still registered is drawn again, so two live callbacks (the pair of one call among them)
  // never share an id; should the draws keep colliding, the next free id above the last is taken.
  //
  // Ids are drawn from crypto.getRandomValues in batches: one draw per call would dominate the
  // cost of a small invoke.
  const idPool = new Uint32Array(256);
  let idsLeft = 0;
  function drawId() {
    if (idsLeft === 0) {
      crypto.getRandomValues(idPool);
      idsLeft = idPool.length;
    }
    idsLeft -= 1;
    return idPool[idsLeft];
  }
  function freshCallbackId() {
    let id = drawId();
    for (let attempt = 0; callbacks.has(id) && attempt < 8; attempt++) id = drawId();
    while (callbacks.has(id)) id = (id + 1) >>> 0;
    return id;
  }

  function transformCallback(callback, once = false) {
    const id = freshCallbackId();
    callbacks.set(id, (data) => {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      // Happens when the page was reloaded while a native operation was still running.
      console.warn(
        "[Bridge] Couldn't find callback id " + id + ". This happens when the page is reloaded " +
          "while a native operation is still running; the late answer is dropped."
      );
    }
  }

  // Calls made before the dispatcher exists wait here and are sent, in order, once it does.
  const waitQueue = [];
  let waitTimer = null;

  function whenDispatcherReady(action) {
    if (internals.ipc) {
      action();
      return;
    }
    waitQueue.push(action);
    if (waitTimer !== null) return;
    waitTimer = setInterval(() => {
      if (!internals.ipc) return;
      clearInterval(waitTimer);
      waitTimer = null;
      for (const queued of waitQueue.splice(0)) queued();
    }, 50);
  }

  // Sends one call. The hot path (the dispatcher exists) allocates the promise, the pair of
  // callbacks and the message and nothing else: no wrapper closures, no queued action.
  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      // Whichever of the pair runs first drops both, then settles the promise. The callback is
      // registered before the error's id is drawn, so the two ids differ.
      const callback = freshCallbackId();
      callbacks.set(callback, (data) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        resolve(data);
      });
      const error = freshCallbackId();
      callbacks.set(error, (data) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        reject(data);
      });

      const message = { cmd, callback, error, payload, options };
      if (internals.ipc) send(message, reject);
      else whenDispatcherReady(() => send(message, reject));
    });
  }

  function send(message, reject) {
    try {
      internals.ipc(message);
    } catch (reason) {
      // The message could not even be sent (say, a payload JSON cannot represent): no answer
      // will come, so settle now and drop both callbacks.
      callbacks.delete(message.callback);
      callbacks.delete(message.error);
      reject(reason);
    }
  }

  define(internals, "convertFileSrc", convertFileSrc);
  define(internals, "transformCallback", transformCallback);
  define(internals, "unregisterCallback", unregisterCallback);
  define(internals, "runCallback", runCallback);
  define(internals, "callbacks", callbacks);
  define(internals, "invoke", invoke);

  // --- Event system -----------------------------------------------------------------------
  // The native side delivers an event by running the listener's callback id; the page learns the
  // listener's event id only when "plugin:event|listen" resolves. This table maps the pair
  // (event, event id) back to the callback id so that unlistening can drop the callback.
  const listeners = new Map();

  Object.defineProperty(window, "__BRIDGE_EVENT_PLUGIN_INTERNALS__", {
    value: Object.freeze({
      registerListener(event, eventId, handlerId) {
        if (!listeners.has(event)) listeners.set(event, new Map());
        listeners.get(event).set(eventId, handlerId);
      },
      unregisterListener(event, eventId) {
        const byId = listeners.get(event);
        if (!byId || !byId.has(eventId)) return;
        unregisterCallback(byId.get(eventId));
        byId.delete(eventId);
        if (byId.size === 0) listeners.delete(event);
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
