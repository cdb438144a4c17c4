#pragma once
// Keeps a web view usable when things go wrong: its page process ends, a load fails or waits
// long for its answer (shown in a bar; a form is never cut), the network process that honoured
// the pinned certificate is replaced. The decisions are shell::RecoveryMachine's; this is the
// glue that turns the engine's signals into its events and performs its actions with the engine,
// GLib's timers and the window's bar.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "base/gobject.hpp"
#include "gtk/view_object.hpp"

namespace quendal::gtk {

struct RecoveryOptions {
  std::string error_page_template;  // the embedded error page, with its "{{name}}" fields
  std::string start_url;            // the view's ERP page: its origin is the ERP's own address
  base::g_object_ptr<GTlsCertificate> pinned_certificate;  // may be empty
  std::string pinned_host;
};

// The recovery of one web view (recovery.cpp).
class Recovery;
void free_view_object(Recovery* recovery);

// Makes recovery for `view`, for as long as the answer lives; its owner frees it before the
// view goes. `context` is the view's web context, where a pinned certificate is honoured again
// after the network process has been replaced.
ViewObject<Recovery> attach_recovery(WebKitWebView* view, WebKitWebContext* context, RecoveryOptions options);

// For the engine tests only (each answers nothing for a null recovery): how long the main-frame
// GETs may wait for a response and how long a load waits before the waiting bar shows, from now
// on (the program keeps shell::kResponseLimit and shell::kWaitingShownAfter).
void set_recovery_waits_for_tests(Recovery* recovery, std::chrono::milliseconds response_limit,
                                  std::chrono::milliseconds waiting_shown_after);
// For the engine tests only: whether the timer of an automatic retry of the failed page is
// running.
bool retry_due_for_tests(const Recovery* recovery);
// For the engine tests only: whether the main-frame load is still waiting for a response within
// its limit (the limit's timer is running).
bool response_wait_running_for_tests(const Recovery* recovery);
// For the engine tests only: the waiting bar while it is shown (transfer none).
GtkWidget* waiting_bar_for_tests(const Recovery* recovery);

}  // namespace quendal::gtk
