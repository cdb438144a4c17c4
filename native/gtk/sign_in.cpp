/*
 * Answers a web view's HTTP authentication requests through a GTK dialog and hands what was typed
 * back to the engine. The view's "authenticate" signal leads to ask(), which replies from kept_
 * when the same protection space was signed in to earlier in the run, and otherwise holds the
 * request and opens a dialog. The dialog's buttons lead to answer(), while a stopped load, a
 * destroyed window or a newer request leads to close(). request_ and dialog_ are the state these
 * paths share: whichever comes first lets go of both, so that a later one finds nothing left to
 * answer.
 */
#include "gtk/sign_in.hpp"

#include <map>
#include <string>
#include <utility>

#include "base/gobject.hpp"
#include "gtk/accessible.hpp"
#include "gtk/guard.hpp"
#include "shell/sign_in.hpp"

namespace quendal::gtk {
// Holds at most one open question. Signal handlers get a bare pointer to this object as their user
// data, so it can't be copied and has to stay at one address while they are connected.
class SignIn {
 public:
  explicit SignIn(GtkWindow* window) : window_(window) {}
  // Goes with the view's record: a question still open is answered as cancelled.
  ~SignIn() { close(); }
  SignIn(const SignIn&) = delete;
  SignIn& operator=(const SignIn&) = delete;

  GtkWidget* dialog() const { return dialog_; }

  static gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  static void on_request_cancelled(WebKitAuthenticationRequest* request, gpointer self);
  static void on_dialog_destroyed(GtkWidget* dialog, gpointer self);

 private:
  void ask(WebKitAuthenticationRequest* request);
  void answer(bool sign_in);
  void close();

  GtkWindow* window_;  // the view's window
  // A reference of our own, held only while the question is open. Empty means that the request is
  // already settled, and close() then has nothing to cancel.
  base::g_object_ptr<WebKitAuthenticationRequest> request_;
  // Null unless a dialog is open. The three widgets below are children of the dialog and die with
  // it, so the four pointers are cleared together.
  GtkWidget* dialog_ = nullptr;
  GtkWidget* user_ = nullptr;
  GtkWidget* password_ = nullptr;
  GtkWidget* remember_ = nullptr;
  // Set by ask() and read by answer() to file the credentials. It can't change in between
  // unnoticed, because ask() closes the open question before it sets a new value.
  std::string space_;  // the protection space of the request asked about
  // What the user signed in with, by protection space, for the rest of the run: in this
  // process's memory only. The engine asks again for each new load of a page that needs it.
  std::map<std::string, std::pair<std::string, std::string>> kept_;
};

// Host, port, realm, scheme and whether a proxy asks: what one sign-in is good for.
std::string protection_space(WebKitAuthenticationRequest* request) {
  // The newlines keep neighbouring parts apart: without them host "a1" with port 80 and host "a"
  // with port 180 would both begin "a180" and could share one password. A null host or realm
  // counts as empty.
  const char* host = webkit_authentication_request_get_host(request);
  const char* realm = webkit_authentication_request_get_realm(request);
  return std::string(host ? host : "") + '\n' + std::to_string(webkit_authentication_request_get_port(request)) + '\n' +
         (realm ? realm : "") + '\n' + std::to_string(static_cast<int>(webkit_authentication_request_get_scheme(request))) +
         '\n' + (webkit_authentication_request_is_for_proxy(request) ? "proxy" : "server");
}

GtkWidget* add_label(GtkBox* box, const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  // Wrapping and the limit of 50 characters work together: a long realm sent by the server breaks
  // into lines instead of stretching the dialog.
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
  gtk_box_pack_start(box, label, FALSE, FALSE, 0);
  return label;
}

GtkWidget* add_entry(GtkGrid* grid, int row, const std::string& label_text, const char* name) {
  GtkWidget* label = gtk_label_new_with_mnemonic(label_text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 1);
  GtkWidget* entry = gtk_entry_new();
  gtk_widget_set_name(entry, name);
  gtk_widget_set_hexpand(entry, TRUE);
  // Enter in either field triggers the dialog's default response, which ask() sets to signing in.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  // The underlined letter in the label moves the focus to this entry, which GTK can only do once
  // the two are tied together.
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
  gtk_grid_attach(grid, label, 0, row, 1, 1);
  gtk_grid_attach(grid, entry, 1, row, 1, 1);
  return entry;
}

gboolean SignIn::on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) {
  return guarded("a sign-in request", [&]() -> gboolean {
    static_cast<SignIn*>(self)->ask(request);
    return TRUE;  // never the engine's own dialog, whose words are not ours
  }, FALSE);
}

// The engine waits for the answer while the dialog is open; the window's loop runs on.
void SignIn::ask(WebKitAuthenticationRequest* request) {
  close();  // one question at a time: a newer one replaces the older, which is cancelled
  space_ = protection_space(request);
  if (webkit_authentication_request_is_retry(request)) {
    kept_.erase(space_);  // refused: asked anew
  } else if (const auto kept = kept_.find(space_); kept != kept_.end()) {
    // Signed in here before and not refused since: the request is answered at once, without a
    // dialog, and request_ stays empty. The credential is ours to free after the call.
    WebKitCredential* credential = webkit_credential_new(kept->second.first.c_str(), kept->second.second.c_str(),
                                                         WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return;
  }
  // The answer comes long after this signal handler has returned, so the request has to be kept
  // alive until then.
  request_ = base::g_object_ptr<WebKitAuthenticationRequest>::retain(request);
  g_signal_connect(request, "cancelled", G_CALLBACK(on_request_cancelled), this);

  // This getter hands over a reference, which is released below. The protocol string belongs to
  // the origin, so it is compared before the release. Without an origin the connection counts as
  // not https.
  WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
  const char* protocol = origin ? webkit_security_origin_get_protocol(origin) : nullptr;
  const bool https = protocol && std::string(protocol) == "https";
  if (origin) webkit_security_origin_unref(origin);
  const char* host = webkit_authentication_request_get_host(request);
  const char* realm = webkit_authentication_request_get_realm(request);
  const auto words = shell::sign_in_words(
      {shell::sign_in_host(host ? host : "", static_cast<int>(webkit_authentication_request_get_port(request)), https),
       realm ? realm : "", https, webkit_authentication_request_is_retry(request) != FALSE,
       webkit_authentication_request_is_for_proxy(request) != FALSE});

  // DESTROY_WITH_PARENT lets the dialog go when the window does, which arrives in
  // on_dialog_destroyed(). The closing nullptr ends the list of button labels and responses.
  dialog_ = gtk_dialog_new_with_buttons(words.title.c_str(), window_,
                                        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        words.cancel.c_str(), GTK_RESPONSE_CANCEL, words.sign_in.c_str(),
                                        GTK_RESPONSE_ACCEPT, nullptr);
  gtk_widget_set_name(dialog_, "sign-in");
  set_accessible_name(dialog_, words.heading.c_str());
  GtkBox* content = GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog_)));
  gtk_box_set_spacing(content, 8);
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  add_label(content, words.heading);
  // A server may send no realm, and a first attempt has no retry text: an empty string adds no
  // label, so no blank row is left in the dialog.
  if (!words.realm.empty()) add_label(content, words.realm);
  gtk_widget_set_name(add_label(content, words.privacy), "sign-in-privacy");
  if (!words.retry.empty()) gtk_widget_set_name(add_label(content, words.retry), "sign-in-retry");
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
  user_ = add_entry(GTK_GRID(grid), 0, words.user_label, "sign-in-user");
  password_ = add_entry(GTK_GRID(grid), 1, words.password_label, "sign-in-password");
  gtk_entry_set_visibility(GTK_ENTRY(password_), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(password_), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_box_pack_start(content, grid, FALSE, FALSE, 0);
  remember_ = gtk_check_button_new_with_label(words.remember.c_str());
  gtk_widget_set_name(remember_, "sign-in-remember");
  // Without a keyring the engine cannot keep it: nothing to offer.
  gtk_widget_set_sensitive(remember_, webkit_authentication_request_can_save_credentials(request));
  gtk_box_pack_start(content, remember_, FALSE, FALSE, 0);
  // Only the user name is filled in, never the proposed password. The entry makes its own copy of
  // the text, so the credential can be freed straight away.
  if (WebKitCredential* proposed = webkit_authentication_request_get_proposed_credential(request)) {
    if (const char* user = webkit_credential_get_username(proposed)) gtk_entry_set_text(GTK_ENTRY(user_), user);
    webkit_credential_free(proposed);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT);
  g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
  g_signal_connect(dialog_, "destroy", G_CALLBACK(on_dialog_destroyed), this);
  gtk_widget_show_all(dialog_);
  // With a name already filled in, only the password is missing and gets the focus; otherwise
  // typing starts at the name. The focus is set after the widgets are shown.
  gtk_widget_grab_focus(gtk_entry_get_text_length(GTK_ENTRY(user_)) ? password_ : user_);
}

void SignIn::on_response(GtkDialog*, gint response, gpointer self) {
  // ACCEPT alone signs in. Cancel, Escape and the title bar's close button arrive with other
  // response numbers and all count as a no.
  guarded("a sign-in answer", [&] { static_cast<SignIn*>(self)->answer(response == GTK_RESPONSE_ACCEPT); });
}

// The engine gave up on the request (the load was stopped or replaced): the dialog goes.
void SignIn::on_request_cancelled(WebKitAuthenticationRequest*, gpointer self) {
  guarded("a sign-in request's end", [&] {
    auto* sign_in = static_cast<SignIn*>(self);
    // The engine has already ended this request, so it is dropped before close() runs, which would
    // otherwise cancel it a second time. What is left for close() is the dialog.
    if (sign_in->request_) g_signal_handlers_disconnect_by_data(sign_in->request_.get(), sign_in);
    sign_in->request_ = {};
    sign_in->close();
  });
}

// Gone with its window unanswered: the request is answered as a Cancel would.
void SignIn::on_dialog_destroyed(GtkWidget*, gpointer self) {
  guarded("a sign-in dialog's end", [&] {
    auto* sign_in = static_cast<SignIn*>(self);
    // The widgets are already being destroyed. With the pointers cleared first, close() cancels
    // the request that is still open and returns before it would destroy the dialog again.
    sign_in->dialog_ = sign_in->user_ = sign_in->password_ = sign_in->remember_ = nullptr;
    sign_in->close();
  });
}

void SignIn::answer(bool sign_in) {
  // Moved out of the member first: close() at the end then finds request_ empty and only removes
  // the dialog, instead of cancelling a request that has just been answered.
  auto request = std::move(request_);
  if (request) {
    g_signal_handlers_disconnect_by_data(request.get(), this);
    if (sign_in) {
      const bool remember = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(remember_));
      // The tick alone doesn't decide: whether the engine can save credentials is asked again here
      // and weighed together with it.
      const auto keep = shell::keep_credential(remember, webkit_authentication_request_can_save_credentials(request.get()));
      // Kept for the run whether or not the box is ticked, and before the server has judged it. If
      // the password is wrong, the engine's retry makes ask() erase the entry and open the dialog
      // again.
      kept_[space_] = {gtk_entry_get_text(GTK_ENTRY(user_)), gtk_entry_get_text(GTK_ENTRY(password_))};
      // The texts are read from the entries themselves, so this has to happen before close()
      // destroys them.
      WebKitCredential* credential = webkit_credential_new(
          gtk_entry_get_text(GTK_ENTRY(user_)), gtk_entry_get_text(GTK_ENTRY(password_)),
          keep == shell::KeepCredential::in_the_keyring ? WEBKIT_CREDENTIAL_PERSISTENCE_PERMANENT
                                                        : WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
      webkit_authentication_request_authenticate(request.get(), credential);
      webkit_credential_free(credential);
    } else {
      // Going on without credentials shows the server's own answer to the request (cancelling
      // the request would stop the load and show nothing).
      webkit_authentication_request_authenticate(request.get(), nullptr);
    }
  }
  close();
}

// Can be called at any time, also with nothing open: each half checks its own member, and a second
// call does nothing.
void SignIn::close() {
  if (request_) {
    // Disconnected before the cancel, so that a "cancelled" signal it sets off can't come back
    // into on_request_cancelled() while this method is still running.
    g_signal_handlers_disconnect_by_data(request_.get(), this);
    webkit_authentication_request_cancel(request_.get());
    request_ = {};
  }
  if (!dialog_) return;
  GtkWidget* dialog = dialog_;
  // Cleared and disconnected before the destroy, whose "destroy" signal would otherwise lead
  // through on_dialog_destroyed() back into this method.
  dialog_ = user_ = password_ = remember_ = nullptr;
  g_signal_handlers_disconnect_by_data(dialog, this);
  gtk_widget_destroy(dialog);
}

ViewObject<SignIn> attach_sign_in(GtkWindow* window, WebKitWebView* view) {
  // The bare pointer serves both as the signal's user data and as the object handed to
  // own_view_object(), so nothing here deletes it.
  auto* sign_in = new SignIn(window);
  g_signal_connect(view, "authenticate", G_CALLBACK(SignIn::on_authenticate), sign_in);
  return own_view_object(sign_in, view);
}

// Has to be defined in this file: the header only declares SignIn, and a delete elsewhere would
// not see its destructor, which settles an open question.
void free_view_object(SignIn* sign_in) { delete sign_in; }

GtkWidget* sign_in_dialog_for_tests(const SignIn* sign_in) { return sign_in ? sign_in->dialog() : nullptr; }

}  // namespace quendal::gtk
