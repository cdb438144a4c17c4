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

