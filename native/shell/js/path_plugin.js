// Path separators of this platform, so that the global object's path namespace can answer
// `sep()` and `delimiter()` without a round trip to the native side.
window.__BRIDGE_INTERNALS__.plugins.path = Object.freeze({ sep: "/", delimiter: ":" });
