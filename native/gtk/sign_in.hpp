#pragma once
// The window's own sign-in dialog for a server or proxy that asks for HTTP Basic or Digest
// credentials: its words are shell::sign_in_words, a wrong password asks again (the engine asks
// again), Cancel lets the engine show the server's own answer.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quendal::gtk {

// Answers every sign-in request of `view` with a dialog modal to `window`, for as long as the
// view lives.
void attach_sign_in(GtkWindow* window, WebKitWebView* view);

// For the engine tests only: the open sign-in dialog of `view`, or null (transfer none).
GtkWidget* sign_in_dialog_for_tests(WebKitWebView* view);

}  // namespace quendal::gtk
