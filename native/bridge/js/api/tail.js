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
