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

