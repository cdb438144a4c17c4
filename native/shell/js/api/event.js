  // --- event ------------------------------------------------------------------------------

  // The window events' names, filled in from the window's event table (shell/window_events.hpp).
  const BridgeEvent = freeze(__TEMPLATE_window_events__);

  // A text target names any window or web view with that label.
  const eventTarget = (target) =>
    typeof target === "string" ? { kind: "AnyLabel", label: target } : target;

  async function unlisten(event, eventId) {
    window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId);
    await pluginInvoke("event", "unlisten", { event, eventId });
  }

  async function listen(event, handler, options) {
    const target = eventTarget((options && options.target) || { kind: "Any" });
    const handlerId = internals.transformCallback(handler);
    const eventId = await pluginInvoke("event", "listen", { event, target, handler: handlerId });
    window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.registerListener(event, eventId, handlerId);
    return () => unlisten(event, eventId);
  }

  // The delivered event carries its listener's event id, which is all unlisten needs.
  function once(event, handler, options) {
    let fired = false;
    return listen(
      event,
      (received) => {
        if (fired) return;
        fired = true;
        unlisten(event, received.id).catch((reason) => console.warn(reason));
        handler(received);
      },
      options
    );
  }

  const emit = (event, payload) => pluginInvoke("event", "emit", { event, payload });
  const emitTo = (target, event, payload) =>
    pluginInvoke("event", "emit_to", { target: eventTarget(target), event, payload });

  const eventNamespace = freeze({ BridgeEvent, listen, once, emit, emitTo });

