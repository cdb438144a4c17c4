// Reports to the window the key presses that the page left alone: a trusted "keydown" whose
// default no listener prevented, once the dispatch is over (so listeners the page adds later, on
// any target, have had their say). The window's key table decides what such a key does; this
// only leaves out keys that can never be in it, so that ordinary typing posts nothing.
//
// Runs in a script world of its own, in every frame: the page sees neither this listener nor
// the message handler, and cannot post to it.
"use strict";

// Both filled in from the window's key table (shell/window_keys.cpp).
const handler = window.webkit.messageHandlers[__TEMPLATE_message_handler__];
const NAMED = new Set(__TEMPLATE_named_keys__);

window.addEventListener("keydown", (event) => {
  if (!event.isTrusted || event.isComposing) return;
  if (!NAMED.has(event.key) && !(event.ctrlKey && event.key.length === 1)) return;
  setTimeout(() => {
    if (event.defaultPrevented) return;
    handler.postMessage(JSON.stringify({
      key: event.key, control: event.ctrlKey, shift: event.shiftKey, alt: event.altKey, meta: event.metaKey,
    }));
  }, 0);
}, true);
