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

