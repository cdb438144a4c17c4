#pragma once
// Keeps a web view usable when things go wrong: its page process ends, a load fails, the
// network process that honoured the pinned certificate is replaced. The decisions are those of
// shell/recovery.hpp; this is the glue to the engine's signals and GLib's timers.

#include <webkit2/webkit2.h>

#include <string>

namespace quendal::gtk {

struct RecoveryOptions {
  std::string error_page_template;  // the embedded error page, with its "{{name}}" fields
  std::string pinned_certificate_pem;  // may be empty
  std::string pinned_host;
};

// Attaches recovery to `view` for the rest of its life (it goes with the view). `context` is the
// view's web context, where a pinned certificate is honoured again after the network process
// has been replaced.
void attach_recovery(WebKitWebView* view, WebKitWebContext* context, RecoveryOptions options);

}  // namespace quendal::gtk
