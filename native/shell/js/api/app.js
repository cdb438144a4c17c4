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

