// The global script object `window.__BRIDGE__`: one frozen namespace per facility, each member a
// thin wrapper that calls the internal `invoke` with the facility's command key
// ("plugin:<facility>|<command>"). The object itself stays extensible because the opener's
// script adds its own namespace after this one.
//
// Window and web-view commands name their target by label; objects returned by
// getCurrentWindow() and friends carry the label of the document's own window and web view.
(function () {
  "use strict";

  const internals = window.__BRIDGE_INTERNALS__;
  const freeze = Object.freeze;
  const SERIALIZE_TO_IPC_FN = "__BRIDGE_TO_IPC_KEY__";

  const invoke = (cmd, args = {}, options) => internals.invoke(cmd, args, options);
  const pluginInvoke = (plugin, command, args, options) =>
    invoke("plugin:" + plugin + "|" + command, args, options);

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

  // --- dpi --------------------------------------------------------------------------------

  class LogicalSize {
    constructor(width, height) {
      this.width = width;
      this.height = height;
    }
    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { Logical: { width: this.width, height: this.height } };
    }
  }

  class PhysicalSize {
    constructor(width, height) {
      this.width = width;
      this.height = height;
    }
    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { Physical: { width: this.width, height: this.height } };
    }
  }

  class LogicalPosition {
    constructor(x, y) {
      this.x = x;
      this.y = y;
    }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { Logical: { x: this.x, y: this.y } };
    }
  }

  class PhysicalPosition {
    constructor(x, y) {
      this.x = x;
      this.y = y;
    }
    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { Physical: { x: this.x, y: this.y } };
    }
  }

  const dpi = freeze({ LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition });

  // --- event ------------------------------------------------------------------------------

  const BridgeEvent = freeze({
    WINDOW_RESIZED: "bridge://resize",
    WINDOW_MOVED: "bridge://move",
    WINDOW_CLOSE_REQUESTED: "bridge://close-requested",
    WINDOW_DESTROYED: "bridge://destroyed",
    WINDOW_FOCUS: "bridge://focus",
    WINDOW_BLUR: "bridge://blur",
    WINDOW_SCALE_FACTOR_CHANGED: "bridge://scale-change",
    WINDOW_THEME_CHANGED: "bridge://theme-changed",
    DRAG_ENTER: "bridge://drag-enter",
    DRAG_OVER: "bridge://drag-over",
    DRAG_DROP: "bridge://drag-drop",
    DRAG_LEAVE: "bridge://drag-leave",
  });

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

  // --- image ------------------------------------------------------------------------------

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await pluginInvoke("image", "new", { rgba: toImageArg(rgba), width, height }));
    }
    static async fromBytes(bytes) {
      return new Image(await pluginInvoke("image", "from_bytes", { bytes: toImageArg(bytes) }));
    }
    static async fromPath(path) {
      return new Image(await pluginInvoke("image", "from_path", { path }));
    }
    async rgba() {
      return new Uint8Array(await pluginInvoke("image", "rgba", { rid: this.rid }));
    }
    size() {
      return pluginInvoke("image", "size", { rid: this.rid });
    }
  }

  // An image argument is a resource id, a path, or the bytes themselves.
  function toImageArg(image) {
    if (image === null || image === undefined) return null;
    if (image instanceof Image) return image.rid;
    return image;
  }

  const image = freeze({ Image, toImageArg });

  // --- menu -------------------------------------------------------------------------------

  // Menu objects are native resources addressed by (rid, kind); an item's click is delivered
  // through the channel passed when it was created. Items given as plain option objects are
  // created first, each with its own channel for its action.
  class MenuItemBase extends Resource {
    constructor(rid, kind, id) {
      super(rid);
      this.kind = kind;
      this.id = id;
    }

    static async create(kind, options = {}) {
      const handler = new Channel(options.action);
      const { action: _action, ...rest } = options;
      if (rest.items) rest.items = await toMenuItems(rest.items);
      if (rest.icon) rest.icon = toImageArg(rest.icon);
      const [rid, id] = await pluginInvoke("menu", "new", { kind, options: rest, handler });
      return new this(rid, kind, id);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return [this.rid, this.kind];
    }

    menuCall(command, args = {}) {
      return pluginInvoke("menu", command, { rid: this.rid, kind: this.kind, ...args });
    }
    text() { return this.menuCall("text"); }
    setText(text) { return this.menuCall("set_text", { text }); }
    isEnabled() { return this.menuCall("is_enabled"); }
    setEnabled(enabled) { return this.menuCall("set_enabled", { enabled }); }
    setAccelerator(accelerator) { return this.menuCall("set_accelerator", { accelerator }); }
    isChecked() { return this.menuCall("is_checked"); }
    setChecked(checked) { return this.menuCall("set_checked", { checked }); }
    setIcon(icon) { return this.menuCall("set_icon", { icon: toImageArg(icon) }); }
  }

  // The native side answers menu items as [rid, kind, id].
  function menuItemFrom(entry) {
    if (entry === null || entry === undefined) return null;
    const [rid, kind, id] = entry;
    const type = kind === "Submenu" ? Submenu : kind === "Menu" ? Menu : MenuItemBase;
    return new type(rid, kind, id);
  }

  function toMenuItem(item) {
    if (item instanceof MenuItemBase) return item;
    const kind = "item" in item ? "Predefined" : "checked" in item ? "Check" : "icon" in item ? "Icon"
      : "items" in item ? "Submenu" : "MenuItem";
    return (kind === "Submenu" ? Submenu : MenuItemBase).create(kind, item);
  }

  const toMenuItems = (items) => Promise.all([].concat(items).map(toMenuItem));

  class Menu extends MenuItemBase {
    static new(options) { return Menu.create("Menu", options); }
    static async default() {
      const [rid, id] = await pluginInvoke("menu", "create_default");
      return new Menu(rid, "Menu", id);
    }
    async append(items) { return this.menuCall("append", { items: await toMenuItems(items) }); }
    async prepend(items) { return this.menuCall("prepend", { items: await toMenuItems(items) }); }
    async insert(items, position) {
      return this.menuCall("insert", { items: await toMenuItems(items), position });
    }
    remove(item) { return this.menuCall("remove", { item }); }
    async removeAt(position) { return menuItemFrom(await this.menuCall("remove_at", { position })); }
    async items() { return (await this.menuCall("items")).map(menuItemFrom); }
    async get(id) { return menuItemFrom(await this.menuCall("get", { id })); }
    popup(at, window) {
      const label = window ? window.label : internals.metadata.currentWindow.label;
      return this.menuCall("popup", { window: label, at: at || null });
    }
    async setAsAppMenu() { return menuItemFrom(await this.menuCall("set_as_app_menu")); }
    async setAsWindowMenu(window) {
      const label = window ? window.label : internals.metadata.currentWindow.label;
      return menuItemFrom(await this.menuCall("set_as_window_menu", { window: label }));
    }
  }

  class Submenu extends Menu {
    static new(options) { return Submenu.create("Submenu", options); }
    setAsWindowsMenuForNSApp() { return this.menuCall("set_as_windows_menu_for_nsapp"); }
    setAsHelpMenuForNSApp() { return this.menuCall("set_as_help_menu_for_nsapp"); }
  }

  const menu = freeze({
    Menu,
    Submenu,
    MenuItem: { new: (options) => MenuItemBase.create("MenuItem", options) },
    CheckMenuItem: { new: (options) => MenuItemBase.create("Check", options) },
    IconMenuItem: { new: (options) => MenuItemBase.create("Icon", options) },
    PredefinedMenuItem: { new: (options) => MenuItemBase.create("Predefined", options) },
  });

  // --- mocks ------------------------------------------------------------------------------

  // Test doubles belong to pages running outside the shell; inside it every call is real.
  const mocks = freeze({});

  // --- path -------------------------------------------------------------------------------

  const BaseDirectory = freeze({
    Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Document: 6, Download: 7,
    Picture: 8, Public: 9, Video: 10, Resource: 11, Temp: 12, AppConfig: 13, AppData: 14,
    AppLocalData: 15, AppCache: 16, AppLog: 17, Desktop: 18, Executable: 19, Font: 20,
    Home: 21, Runtime: 22, Template: 23,
  });

  const directory = (name) => () =>
    pluginInvoke("path", "resolve_directory", { directory: BaseDirectory[name] });
  const directoryGetters = {};
  for (const name of Object.keys(BaseDirectory)) {
    directoryGetters[name[0].toLowerCase() + name.slice(1) + "Dir"] = directory(name);
  }

  const path = freeze({
    BaseDirectory,
    ...directoryGetters,
    resolveResource: (resourcePath) =>
      pluginInvoke("path", "resolve_directory", { directory: BaseDirectory.Resource, path: resourcePath }),
    sep: () => internals.plugins.path.sep,
    delimiter: () => internals.plugins.path.delimiter,
    resolve: (...paths) => pluginInvoke("path", "resolve", { paths }),
    normalize: (p) => pluginInvoke("path", "normalize", { path: p }),
    join: (...paths) => pluginInvoke("path", "join", { paths }),
    dirname: (p) => pluginInvoke("path", "dirname", { path: p }),
    extname: (p) => pluginInvoke("path", "extname", { path: p }),
    basename: (p, ext) => pluginInvoke("path", "basename", { path: p, ext }),
    isAbsolute: (p) => pluginInvoke("path", "is_absolute", { path: p }),
  });

  // --- tray -------------------------------------------------------------------------------

  class TrayIcon extends Resource {
    constructor(rid, id) {
      super(rid);
      this.id = id;
    }

    static async new(options = {}) {
      const handler = new Channel(options.action);
      const { action: _action, ...rest } = options;
      if (rest.icon) rest.icon = toImageArg(rest.icon);
      const [rid, id] = await pluginInvoke("tray", "new", { options: rest, handler });
      return new TrayIcon(rid, id);
    }
    static async getById(id) {
      const rid = await pluginInvoke("tray", "get_by_id", { id });
      return rid === null ? null : new TrayIcon(rid, id);
    }
    static removeById(id) { return pluginInvoke("tray", "remove_by_id", { id }); }

    trayCall(command, args) { return pluginInvoke("tray", command, { rid: this.rid, ...args }); }
    setIcon(icon) { return this.trayCall("set_icon", { icon: toImageArg(icon) }); }
    setIconWithAsTemplate(icon, asTemplate) {
      return this.trayCall("set_icon_with_as_template", { icon: toImageArg(icon), asTemplate });
    }
    setMenu(trayMenu) { return this.trayCall("set_menu", { menu: trayMenu || null }); }
    setTooltip(tooltip) { return this.trayCall("set_tooltip", { tooltip }); }
    setTitle(title) { return this.trayCall("set_title", { title }); }
    setVisible(visible) { return this.trayCall("set_visible", { visible }); }
    setTempDirPath(tempDirPath) { return this.trayCall("set_temp_dir_path", { path: tempDirPath }); }
    setIconAsTemplate(asTemplate) { return this.trayCall("set_icon_as_template", { asTemplate }); }
    setShowMenuOnLeftClick(onLeft) {
      return this.trayCall("set_show_menu_on_left_click", { onLeft });
    }
  }

  const tray = freeze({ TrayIcon });

  // --- window, webview, webviewWindow -------------------------------------------------------

  // Builds methods that call `plugin:<facility>|<command>` with {label} and, for setters, the
  // single argument as `value`. Tables keep the long command lists readable.
  function labelledMethods(facility, queries, setters) {
    const methods = {};
    for (const [name, command] of queries) {
      methods[name] = function () {
        return pluginInvoke(facility, command, { label: this.label });
      };
    }
    for (const [name, command] of setters) {
      methods[name] = function (value) {
        return pluginInvoke(facility, command, { label: this.label, value });
      };
    }
    return methods;
  }

  const windowMethods = labelledMethods(
    "window",
    [
      ["scaleFactor", "scale_factor"], ["innerPosition", "inner_position"],
      ["outerPosition", "outer_position"], ["innerSize", "inner_size"],
      ["outerSize", "outer_size"], ["isFullscreen", "is_fullscreen"],
      ["isMinimized", "is_minimized"], ["isMaximized", "is_maximized"],
      ["isFocused", "is_focused"], ["isDecorated", "is_decorated"],
      ["isResizable", "is_resizable"], ["isMaximizable", "is_maximizable"],
      ["isMinimizable", "is_minimizable"], ["isClosable", "is_closable"],
      ["isVisible", "is_visible"], ["isEnabled", "is_enabled"],
      ["isAlwaysOnTop", "is_always_on_top"], ["title", "title"], ["theme", "theme"],
      ["activityName", "activity_name"], ["sceneIdentifier", "scene_identifier"],
      ["center", "center"], ["maximize", "maximize"], ["unmaximize", "unmaximize"],
      ["toggleMaximize", "toggle_maximize"], ["minimize", "minimize"],
      ["unminimize", "unminimize"], ["show", "show"], ["hide", "hide"], ["close", "close"],
      ["destroy", "destroy"], ["startDragging", "start_dragging"],
      ["currentMonitor", "current_monitor"], ["primaryMonitor", "primary_monitor"],
      ["availableMonitors", "available_monitors"], ["cursorPosition", "cursor_position"],
    ],
    [
      ["requestUserAttention", "request_user_attention"], ["setResizable", "set_resizable"],
      ["setEnabled", "set_enabled"], ["setMaximizable", "set_maximizable"],
      ["setMinimizable", "set_minimizable"], ["setClosable", "set_closable"],
      ["setTitle", "set_title"], ["setDecorations", "set_decorations"],
      ["setShadow", "set_shadow"], ["setEffects", "set_effects"],
      ["setAlwaysOnTop", "set_always_on_top"], ["setAlwaysOnBottom", "set_always_on_bottom"],
      ["setContentProtected", "set_content_protected"], ["setSize", "set_size"],
      ["setMinSize", "set_min_size"], ["setMaxSize", "set_max_size"],
      ["setSizeConstraints", "set_size_constraints"], ["setPosition", "set_position"],
      ["setFullscreen", "set_fullscreen"], ["setSimpleFullscreen", "set_simple_fullscreen"],
      ["setFocus", "set_focus"], ["setFocusable", "set_focusable"],
      ["setIcon", "set_icon"], ["setSkipTaskbar", "set_skip_taskbar"],
      ["setCursorGrab", "set_cursor_grab"], ["setCursorVisible", "set_cursor_visible"],
      ["setCursorIcon", "set_cursor_icon"], ["setCursorPosition", "set_cursor_position"],
      ["setBackgroundColor", "set_background_color"],
      ["setIgnoreCursorEvents", "set_ignore_cursor_events"],
      ["startResizeDragging", "start_resize_dragging"], ["setBadgeCount", "set_badge_count"],
      ["setBadgeLabel", "set_badge_label"], ["setOverlayIcon", "set_overlay_icon"],
      ["setProgressBar", "set_progress_bar"],
      ["setVisibleOnAllWorkspaces", "set_visible_on_all_workspaces"],
      ["setTitleBarStyle", "set_title_bar_style"], ["setTheme", "set_theme"],
    ]
  );
  windowMethods.monitorFromPoint = function (x, y) {
    return pluginInvoke("window", "monitor_from_point", { label: this.label, x, y });
  };
  windowMethods.clearEffects = function () {
    return pluginInvoke("window", "set_effects", { label: this.label, value: null });
  };

  const webviewMethods = labelledMethods(
    "webview",
    [
      ["position", "webview_position"], ["size", "webview_size"], ["close", "webview_close"],
      ["hide", "webview_hide"], ["show", "webview_show"], ["setFocus", "set_webview_focus"],
      ["print", "print"], ["clearAllBrowsingData", "clear_all_browsing_data"],
      ["toggleDevtools", "internal_toggle_devtools"],
    ],
    [
      ["setSize", "set_webview_size"], ["setPosition", "set_webview_position"],
      ["setZoom", "set_webview_zoom"], ["setAutoResize", "set_webview_auto_resize"],
      ["setBackgroundColor", "set_webview_background_color"],
    ]
  );
  webviewMethods.reparent = function (window) {
    const target = typeof window === "string" ? window : window.label;
    return pluginInvoke("webview", "reparent", { label: this.label, window: target });
  };

  // Events addressed to one window or web view: listen and once filter by target kind.
  function targetedEvents(kind) {
    return {
      listen(event, handler) {
        return listen(event, handler, { target: { kind, label: this.label } });
      },
      once(event, handler) {
        return once(event, handler, { target: { kind, label: this.label } });
      },
      emit,
      emitTo,
    };
  }

  function labelled(label, ...methodSets) {
    return freeze(Object.assign(Object.create(null), ...methodSets, { label }));
  }

  const currentWindowLabel = () => internals.metadata.currentWindow.label;
  const currentWebviewLabel = () => internals.metadata.currentWebview.label;

  const windowHandle = (label) => labelled(label, windowMethods, targetedEvents("Window"));
  const webviewHandle = (label) => labelled(label, webviewMethods, targetedEvents("Webview"));
  // A web view window's webview-side methods that share a name with window methods (close,
  // hide, show, setSize, ...) act on the window, as the window is what the user sees.
  const webviewWindowHandle = (label) =>
    labelled(label, webviewMethods, windowMethods, targetedEvents("WebviewWindow"));

  const windowNamespace = freeze({
    getCurrentWindow: () => windowHandle(currentWindowLabel()),
    getAllWindows: async () =>
      (await pluginInvoke("window", "get_all_windows")).map((label) => windowHandle(label)),
    currentMonitor: () => pluginInvoke("window", "current_monitor", { label: currentWindowLabel() }),
    primaryMonitor: () => pluginInvoke("window", "primary_monitor", { label: currentWindowLabel() }),
    availableMonitors: () =>
      pluginInvoke("window", "available_monitors", { label: currentWindowLabel() }),
    monitorFromPoint: (x, y) =>
      pluginInvoke("window", "monitor_from_point", { label: currentWindowLabel(), x, y }),
    cursorPosition: () => pluginInvoke("window", "cursor_position", { label: currentWindowLabel() }),
    create: (label, options = {}) =>
      pluginInvoke("window", "create", { options: { ...options, label } }),
  });

  const webviewNamespace = freeze({
    getCurrentWebview: () => webviewHandle(currentWebviewLabel()),
    getAllWebviews: async () =>
      (await pluginInvoke("webview", "get_all_webviews")).map((entry) =>
        webviewHandle(typeof entry === "string" ? entry : entry.label)
      ),
    create: (window, label, options = {}) =>
      pluginInvoke("webview", "create_webview", {
        windowLabel: typeof window === "string" ? window : window.label,
        options: { ...options, label },
      }),
  });

  const webviewWindowNamespace = freeze({
    getCurrentWebviewWindow: () => webviewWindowHandle(currentWebviewLabel()),
    getAllWebviewWindows: async () =>
      (await pluginInvoke("window", "get_all_windows")).map((label) => webviewWindowHandle(label)),
    create: (label, options = {}) =>
      pluginInvoke("webview", "create_webview_window", { options: { ...options, label } }),
  });

  // --- app --------------------------------------------------------------------------------

  const app = freeze({
    getVersion: () => pluginInvoke("app", "version"),
    getName: () => pluginInvoke("app", "name"),
    getBridgeVersion: () => pluginInvoke("app", "bridge_version"),
    getIdentifier: () => pluginInvoke("app", "identifier"),
    getBundleType: () => pluginInvoke("app", "bundle_type"),
    show: () => pluginInvoke("app", "app_show"),
    hide: () => pluginInvoke("app", "app_hide"),
    setTheme: (theme) => pluginInvoke("app", "set_app_theme", { theme }),
    setDockVisibility: (visible) => pluginInvoke("app", "set_dock_visibility", { visible }),
    defaultWindowIcon: async () => {
      const rid = await pluginInvoke("app", "default_window_icon");
      return rid === null ? null : new Image(rid);
    },
    fetchDataStoreIdentifiers: () => pluginInvoke("app", "fetch_data_store_identifiers"),
    removeDataStore: (uuid) => pluginInvoke("app", "remove_data_store", { uuid }),
    supportsMultipleWindows: () => pluginInvoke("app", "supports_multiple_windows"),
  });

  Object.defineProperty(window, "__BRIDGE__", {
    value: {
      app,
      core,
      dpi,
      event: eventNamespace,
      image,
      menu,
      mocks,
      path,
      tray,
      webview: webviewNamespace,
      webviewWindow: webviewWindowNamespace,
      window: windowNamespace,
    },
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
