#pragma once
// The window's own sign-in dialog for a server or proxy that asks for HTTP Basic or Digest
// credentials: its words are shell::sign_in_words, a wrong password asks again (the engine asks
// again), Cancel lets the engine show the server's own answer.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk/view_object.hpp"

namespace quendal::gtk {

// The sign-in dialog of one web view (sign_in.cpp).
class SignIn;
void free_view_object(SignIn* sign_in);

// Answers every sign-in request of `view` with a dialog modal to `window`, for as long as the
// answer lives.
ViewObject<SignIn> attach_sign_in(GtkWindow* window, WebKitWebView* view);

// For the engine tests only: the open sign-in dialog, or null (transfer none).
GtkWidget* sign_in_dialog_for_tests(const SignIn* sign_in);

}  // namespace quendal::gtk
