// The invoke transport: `__BRIDGE_INTERNALS__.postMessage(message)` sends one call to the native
// side. The custom "ipc" scheme is the normal road; the script-message handler is the fallback
// for documents in which the scheme cannot be fetched (a content security policy, a blocked
// scheme, a network-layer error).
//
// The invoke key lives only in this closure: it is never stored on a global object, so a frame
// that did not receive this script has no way to read it.
(function () {
  "use strict";

  const invokeKey = __TEMPLATE_invoke_key__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  // The invoke transport's header names, filled in from bridge/wire_names.hpp.
  const CALLBACK_HEADER = __TEMPLATE_callback_header__;
  const ERROR_HEADER = __TEMPLATE_error_header__;
  const INVOKE_KEY_HEADER = __TEMPLATE_invoke_key_header__;
  const RESPONSE_HEADER = __TEMPLATE_response_header__;

  const SERIALIZE_TO_IPC_FN = "__BRIDGE_TO_IPC_KEY__";
  const internals = window.__BRIDGE_INTERNALS__;

  // Once a request of this document has failed, every later call of the document goes through
  // the fallback; the switch is never undone while the document lives.
  let customProtocolIpcFailed = false;

  // Engines that cannot register a custom scheme reach it as an http host instead. Parked
  // channel data is only ever served over the scheme, so its fetch command always takes it.
  const schemeIsUsable = (cmd) => osName !== "android" || cmd === fetchChannelDataCommand;
  const ipcUrl = (cmd) =>
    osName === "windows" || osName === "android"
      ? "http://ipc.localhost/" + encodeURIComponent(cmd)
      : "ipc://localhost/" + encodeURIComponent(cmd);

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (
      typeof value === "object" &&
      value !== null &&
      typeof value[SERIALIZE_TO_IPC_FN] === "function"
    ) {
      return value[SERIALIZE_TO_IPC_FN]();
    }
    return value;
  }

  // JSON.stringify keeps its fast path only without a replacer: take that path when nothing in
  // the payload needs the replacer (no Map, byte buffer, own serializer or toJSON).
  function needsReplacer(value, depth) {
    if (value === null || typeof value !== "object") return false;
    if (depth > 32) return true;
    if (value instanceof Map || value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return true;
    if (typeof value[SERIALIZE_TO_IPC_FN] === "function" || typeof value.toJSON === "function") return true;
    const items = Array.isArray(value) ? value : Object.values(value);
    for (let i = 0; i < items.length; i++) {
      if (needsReplacer(items[i], depth + 1)) return true;
    }
    return false;
  }
  const toJson = (value) => (needsReplacer(value, 0) ? JSON.stringify(value, replacer) : JSON.stringify(value));

  const isBytePayload = (payload) =>
    payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload);

  // The script-message handler takes text only, so its headers travel as a plain object.
  function plainHeaders(headers) {
    if (headers === undefined || headers === null) return {};
    const entries =
      headers instanceof Headers || Array.isArray(headers)
        ? Array.from(headers)
        : Object.entries(headers);
    const result = {};
    for (const [name, value] of entries) result[name] = String(value);
    return result;
  }

  // The answer's body, read as its type says (the part of Content-Type before the first ",").
  function readBody(response, headers) {
    const contentType = headers.get("Content-Type");
    if (isType(contentType, "application/json")) return response.json();
    if (isType(contentType, "text/plain")) return response.text();
    return response.arrayBuffer();
  }
  const isType = (contentType, type) =>
    contentType !== null &&
    contentType.startsWith(type) &&
    (contentType.length === type.length || contentType.charCodeAt(type.length) === 44 /* "," */);

  // Calls in a loop name the same command again and again: its URL is made once.
  let lastCmd = null;
  let lastUrl = "";
  function urlOf(cmd) {
    if (cmd !== lastCmd) {
      lastUrl = ipcUrl(cmd);
      lastCmd = cmd;
    }
    return lastUrl;
  }

  function sendOverCustomProtocol(message) {
    const callback = message.callback;
    const error = message.error;
    const payload = message.payload;
    const options = message.options;
    let contentType = "application/json";
    let body;
    if (isBytePayload(payload)) {
      // fetch() would send a plain Array as its comma-joined text; its values are byte values.
      contentType = "application/octet-stream";
      body = Array.isArray(payload) ? new Uint8Array(payload) : payload;
    } else {
      body = toJson(payload);
    }
    const bridgeHeaders = {
      "Content-Type": contentType,
      [CALLBACK_HEADER]: String(callback),
      [ERROR_HEADER]: String(error),
      [INVOKE_KEY_HEADER]: invokeKey,
    };
    // A plain object is enough (and cheaper) unless the page passed headers of its own.
    let headers = bridgeHeaders;
    if (options && options.headers) {
      headers = new Headers(options.headers);
      for (const name in bridgeHeaders) headers.set(name, bridgeHeaders[name]);
    }

    // Only a failure of the request or of reading its body switches transports; an exception
    // thrown by the page's own callback is not a transport failure and must not cause a resend.
    // The body's promise is chained inside the answer's handler rather than returned from it, so
    // the answer reaches its callback without the extra turns a returned promise takes.
    const fail = (reason) => {
      console.warn(
        "IPC custom protocol failed, Bridge will now use the postMessage interface instead",
        reason
      );
      customProtocolIpcFailed = true;
      sendOverScriptMessage(message);
    };
    fetch(urlOf(message.cmd), { method: "POST", body, headers }).then((response) => {
      const answerHeaders = response.headers;
      const callbackId = answerHeaders.get(RESPONSE_HEADER) === "ok" ? callback : error;
      let data;
      try {
        data = readBody(response, answerHeaders);
      } catch (reason) {
        fail(reason);
        return;
      }
      data.then((value) => internals.runCallback(callbackId, value), fail);
    }, fail);
  }

  function sendOverScriptMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    const text = toJson(
      {
        cmd,
        callback,
        error,
        payload,
        options: {
          ...options,
          headers: plainHeaders(options && options.headers),
          customProtocolIpcBlocked: customProtocolIpcFailed,
        },
        __BRIDGE_INVOKE_KEY__: invokeKey,
      }
    );
    window.ipc.postMessage(text);
  }

  function sendIpcMessage(message) {
    if (!customProtocolIpcFailed && schemeIsUsable(message.cmd)) sendOverCustomProtocol(message);
    else sendOverScriptMessage(message);
  }

  Object.defineProperty(internals, "postMessage", {
    value: sendIpcMessage,
    writable: false,
    configurable: false,
  });
})();
