#pragma once
// The question before a form is sent again: a dialog modal to the window, with "Cancel" (the
// default, and Escape) and "Send again". Only "Send again" lets the engine resubmit; Cancel
// sends nothing and leaves the page as it is.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quendal::gtk {

// Asks before every form resubmission in `view`, modal to `window`, for as long as the view
// lives. Connect after the navigation hooks: a navigation they refuse is never asked about.
void attach_resubmit_question(GtkWindow* window, WebKitWebView* view);

}  // namespace quendal::gtk
