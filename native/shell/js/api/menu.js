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

