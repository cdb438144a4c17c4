#include "gtk/resubmit.hpp"

#include <string>

#include "base/gobject.hpp"
#include "gtk/accessible.hpp"
#include "gtk/guard.hpp"
#include "shell/resubmit.hpp"

namespace quendal::gtk {
namespace {

shell::NavigationKind kind_of(WebKitNavigationType type) {
  using Kind = shell::NavigationKind;
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return Kind::link_clicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return Kind::form_submitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return Kind::back_forward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return Kind::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return Kind::form_resubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER: break;
  }
  return Kind::other;
}

}  // namespace

class ResubmitGuard {
 public:
  explicit ResubmitGuard(GtkWindow* window) : window_(window) {}
  // Goes with the view's record: a question still open sends nothing.
  ~ResubmitGuard() {
    if (dialog_) {
      g_signal_handlers_disconnect_by_data(dialog_, this);
      gtk_widget_destroy(dialog_);
    }
    if (pending_) webkit_policy_decision_ignore(pending_.get());
  }
  ResubmitGuard(const ResubmitGuard&) = delete;
  ResubmitGuard& operator=(const ResubmitGuard&) = delete;

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  static void on_dialog_destroyed(GtkWidget* dialog, gpointer self);

 private:
  void ask(WebKitPolicyDecision* decision);

  GtkWindow* window_;  // the view's window
  shell::ResubmitQuestion question_;
  base::g_object_ptr<WebKitPolicyDecision> pending_;  // the resubmission waiting for the answer
  GtkWidget* dialog_ = nullptr;  // destroyed with the window at the latest
};

gboolean ResubmitGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer self) {
  return guarded("ResubmitGuard::on_decide_policy", [&]() -> gboolean {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* guard = static_cast<ResubmitGuard*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* method = webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
    const bool posts = method && g_ascii_strcasecmp(method, "POST") == 0;
    switch (guard->question_.navigation(kind_of(webkit_navigation_action_get_navigation_type(action)), posts)) {
      case shell::ResubmitTurn::go_on:
        return FALSE;
      case shell::ResubmitTurn::refuse:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case shell::ResubmitTurn::ask:
        guard->ask(decision);
        return TRUE;
    }
    return FALSE;
  });
}

// Whoever ended it: the engine's next load of the page may send its form again.
void ResubmitGuard::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* guard = static_cast<ResubmitGuard*>(self);
  guarded("a page's process ending", [&] { guard->question_.page_ended(); });
}

// The engine waits for the decision while the dialog is open; the window's loop runs on.
void ResubmitGuard::ask(WebKitPolicyDecision* decision) {
  pending_ = base::g_object_ptr<WebKitPolicyDecision>::retain(decision);
  const auto words = shell::resubmit_words();
  dialog_ = gtk_message_dialog_new(window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                   GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", std::string(words.question).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", std::string(words.explanation).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), std::string(words.title).c_str());
  // A message dialog is named after its kind ("Question"); a screen reader names the alert by
  // what it asks.
  set_accessible_name(dialog_, std::string(words.question).c_str());
  GtkDialog* dialog = GTK_DIALOG(dialog_);
  gtk_dialog_add_button(dialog, std::string(words.cancel).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(dialog, std::string(words.send_again).c_str(), GTK_RESPONSE_ACCEPT);
  // Enter alone must not repeat a payment: Cancel is the default and has the focus.
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_CANCEL);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CANCEL));
  g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
  g_signal_connect(dialog_, "destroy", G_CALLBACK(on_dialog_destroyed), this);
  gtk_widget_show(dialog_);
}

// Escape and closing the dialog answer GTK_RESPONSE_DELETE_EVENT: as Cancel, nothing is sent.
void ResubmitGuard::on_response(GtkDialog* dialog, gint response, gpointer self) {
  guarded("ResubmitGuard::on_response", [&] {
    auto* guard = static_cast<ResubmitGuard*>(self);
    if (const auto decision = std::move(guard->pending_); decision) {
      if (response == GTK_RESPONSE_ACCEPT) {
        webkit_policy_decision_use(decision.get());
      } else {
        webkit_policy_decision_ignore(decision.get());
      }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
  });
}

// Answered, or gone with its window unanswered: then nothing is sent.
void ResubmitGuard::on_dialog_destroyed(GtkWidget*, gpointer self) {
  guarded("ResubmitGuard::on_dialog_destroyed", [&] {
    auto* guard = static_cast<ResubmitGuard*>(self);
    guard->dialog_ = nullptr;
    guard->question_.answered();
    if (const auto decision = std::move(guard->pending_); decision) webkit_policy_decision_ignore(decision.get());
  });
}

ViewObject<ResubmitGuard> attach_resubmit_question(GtkWindow* window, WebKitWebView* view) {
  auto* guard = new ResubmitGuard(window);
  g_signal_connect(view, "decide-policy", G_CALLBACK(ResubmitGuard::on_decide_policy), guard);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(ResubmitGuard::on_web_process_terminated), guard);
  return own_view_object(guard, view);
}

void free_view_object(ResubmitGuard* guard) { delete guard; }

}  // namespace quendal::gtk
