  // --- core -------------------------------------------------------------------------------

  // Messages of a channel arrive as {message, index} and may overtake each other; the close
  // arrives as {end: true, index} with the number of messages sent. Messages reach `onmessage`
  // strictly in index order, and the callback is dropped once every message has been delivered.
  class Channel {
    constructor(onmessage) {
      let handler = onmessage || (() => {});
      let nextIndex = 0;
      let endIndex = null;
      const early = new Map();

      const deliver = (message) => {
        nextIndex += 1;
        try {
          handler(message);
        } catch (reason) {
          // A throwing handler must not stall the messages held back behind this one.
          console.error(reason);
        }
      };
      const receive = (data) => {
        if (data.end === true) endIndex = data.index;
        else if (data.index === nextIndex) deliver(data.message);
        else early.set(data.index, data.message);
        while (early.has(nextIndex)) {
          const message = early.get(nextIndex);
          early.delete(nextIndex);
          deliver(message);
        }
        if (endIndex !== null && nextIndex >= endIndex) internals.unregisterCallback(id);
      };
      const id = internals.transformCallback(receive);

      Object.defineProperty(this, "id", { value: id, enumerable: true });
      Object.defineProperty(this, "onmessage", {
        get: () => handler,
        set: (value) => {
          handler = value;
        },
        enumerable: true,
      });
    }

    [SERIALIZE_TO_IPC_FN]() {
      return "__CHANNEL__:" + this.id;
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }

    unregister() {
      return pluginInvoke(this.plugin, "remove_listener", {
        event: this.event,
        channelId: this.channelId,
      });
    }
  }

  async function addPluginListener(plugin, event, callback) {
    const handler = new Channel(callback);
    await pluginInvoke(plugin, "register_listener", { event, handler });
    return new PluginListener(plugin, event, handler.id);
  }

  // A native resource held by id; closing it frees the native side.
  class Resource {
    constructor(rid) {
      Object.defineProperty(this, "rid", { value: rid, enumerable: true });
    }

    close() {
      return invoke("plugin:resources|close", { rid: this.rid });
    }
  }

  const core = freeze({
    invoke,
    transformCallback: (callback, once = false) => internals.transformCallback(callback, once),
    Channel,
    convertFileSrc: (filePath, protocol = "asset") => internals.convertFileSrc(filePath, protocol),
    isBridge: () => Boolean(window.isBridge),
    SERIALIZE_TO_IPC_FN,
    addPluginListener,
    PluginListener,
    Resource,
    checkPermissions: (plugin) => pluginInvoke(plugin, "check_permissions"),
    requestPermissions: (plugin) => pluginInvoke(plugin, "request_permissions"),
  });

