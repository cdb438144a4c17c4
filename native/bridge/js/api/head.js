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

