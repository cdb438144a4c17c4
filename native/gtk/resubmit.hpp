#pragma once
// The question before a form is sent again: a dialog modal to the window, with "Cancel" (the
// default, and Escape) and "Send again". Only "Send again" lets the engine resubmit; Cancel
// sends nothing and leaves the page as it is.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk/view_object.hpp"

namespace quendal::gtk {

// The resend question of one web view (resubmit.cpp).
class ResubmitGuard;
void free_view_object(ResubmitGuard* guard);

// Asks before every form resubmission in `view`, modal to `window`, for as long as the answer
// lives. Make it after the navigation hooks: a navigation they refuse is never asked about.
ViewObject<ResubmitGuard> attach_resubmit_question(GtkWindow* window, WebKitWebView* view);

}  // namespace quendal::gtk
