// The opener namespace of the global script object.
(function () {
  if (!window.__BRIDGE__) return;
  function invoke(command, args) {
    return window.__BRIDGE_INTERNALS__.invoke("plugin:opener|" + command, args);
  }
  // An omitted or null program is left out of the arguments.
  function target(key, value, program) {
    var args = {};
    args[key] = value;
    if (program != null) args["with"] = program;
    return args;
  }
  window.__BRIDGE__.opener = Object.freeze({
    openUrl: async function (url, program) { await invoke("open_url", target("url", url, program)); },
    openPath: async function (path, program) { await invoke("open_path", target("path", path, program)); },
    revealItemInDir: function (paths) {
      return invoke("reveal_item_in_dir", { paths: typeof paths === "string" ? [paths] : paths });
    },
  });
})();
