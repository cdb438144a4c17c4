// Reports a restore of this document from the page cache (a "pageshow" whose `persisted` is
// true) with the document's address; the native side decides whether the document is loaded
// again (shell/page_cache.cpp). The capturing listener is added at document start, before any
// of the page's own.
//
// Runs in a script world of its own, in the top frame only: the page sees neither this listener
// nor the message handler, and cannot post to it.
"use strict";

// Filled in from shell/page_cache.hpp.
const handler = window.webkit.messageHandlers[__TEMPLATE_message_handler__];

window.addEventListener("pageshow", (event) => {
  if (event.persisted) handler.postMessage(window.location.href);
}, true);
