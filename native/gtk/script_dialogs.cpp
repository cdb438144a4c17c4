#include "gtk/script_dialogs.hpp"

#include <functional>
#include <optional>
#include <string>

#include "gtk/accessible.hpp"
#include "gtk/guard.hpp"
#include "gtk/key_modifiers.hpp"
#include "gtk/window_keys.hpp"
#include "shell/hung_page.hpp"

namespace quendal::gtk {

class ScriptDialogs {
 public:
  ScriptDialogs(GtkWindow* window, WebKitWebView* view, std::function<WindowKeys*()> keys)
      : window_(window), view_(view), keys_(std::move(keys)) {}
  // Goes with the view's record: a dialog still open is answered as dismissed.
  ~ScriptDialogs() {
    if (end_source_) g_source_remove(end_source_);
    answer(false);
  }
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;

  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  static gboolean on_key_press_event(GtkWidget* dialog, GdkEventKey* event, gpointer self);
  static void on_destroy(GtkWidget* dialog, gpointer self);
  static gboolean on_end_page_idle(gpointer self);

 private:
  void show(WebKitScriptDialog* dialog, bool offer_stop);
  // Answers the open dialog (confirmed, or dismissed) and closes it; nothing when none is open.
  void answer(bool confirmed);

  GtkWindow* window_;    // the view's window
  WebKitWebView* view_;
  std::function<WindowKeys*()> keys_;  // the window's keys, asked of their owner
  shell::ScriptDialogGate gate_;
  WebKitScriptDialog* pending_ = nullptr;  // referenced while our dialog shows it
  GtkWidget* dialog_ = nullptr;
  GtkWidget* entry_ = nullptr;  // a prompt's
  GtkWidget* stop_ = nullptr;   // the choice to stop the page's dialogs, when offered
  std::optional<shell::WindowKeyAction> redo_;  // after the page's process is ended
  guint end_source_ = 0;
};

// Dismissed: an alert returns, a confirm answers false, a prompt null (its text is never set).
void dismiss_now(WebKitScriptDialog* dialog) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  }
}

gboolean ScriptDialogs::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto* dialogs = static_cast<ScriptDialogs*>(self);
  return guarded("a script dialog", [&]() -> gboolean {
    switch (shell::dialog_handler(
        webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM,
        webkit_web_view_is_controlled_by_automation(dialogs->view_), dialogs->pending_ != nullptr)) {
      case shell::DialogHandler::engine:
        return FALSE;
      case shell::DialogHandler::dismiss:
        dismiss_now(dialog);
        return TRUE;
      case shell::DialogHandler::gate:
        break;
    }
    const auto leaving = dialogs->gate_.leaving();
    switch (dialogs->gate_.page_asks()) {
      case shell::DialogTurn::show:
        dialogs->show(dialog, false);
        break;
      case shell::DialogTurn::show_with_stop:
        dialogs->show(dialog, true);
        break;
      case shell::DialogTurn::dismiss:
        dismiss_now(dialog);
        break;
      case shell::DialogTurn::dismiss_and_end_page:
        dismiss_now(dialog);
        // The engine is delivering the page's call: the process ends once it has returned.
        dialogs->redo_ = leaving;
        if (!dialogs->end_source_) dialogs->end_source_ = g_idle_add(on_end_page_idle, dialogs);
        break;
    }
    return TRUE;
  }, FALSE);
}

void ScriptDialogs::show(WebKitScriptDialog* dialog, bool offer_stop) {
  pending_ = webkit_script_dialog_ref(dialog);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const auto words = shell::script_dialog_words(webkit_web_view_get_uri(view_) ? webkit_web_view_get_uri(view_) : "");
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  dialog_ = gtk_message_dialog_new(window_, flags, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", words.title.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), words.title.c_str());
  set_accessible_name(dialog_, words.title.c_str());
  // The page's words are text, never markup: the dialog's secondary text is plain.
  const char* message = webkit_script_dialog_get_message(dialog);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", message ? message : "");
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog_));
  entry_ = nullptr;
  stop_ = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry_ = gtk_entry_new();
    const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(entry_), text ? text : "");
    gtk_entry_set_activates_default(GTK_ENTRY(entry_), TRUE);
    gtk_container_add(GTK_CONTAINER(area), entry_);
  }
  if (offer_stop) {
    stop_ = gtk_check_button_new_with_label(words.stop.c_str());
    gtk_widget_set_name(stop_, "stop-dialogs");
    gtk_container_add(GTK_CONTAINER(area), stop_);
  }
  GtkDialog* box = GTK_DIALOG(dialog_);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(box, words.cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(box, words.ok.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(box, GTK_RESPONSE_OK);
  g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
  g_signal_connect(dialog_, "key-press-event", G_CALLBACK(on_key_press_event), this);
  g_signal_connect(dialog_, "destroy", G_CALLBACK(on_destroy), this);
  gtk_widget_show_all(dialog_);
  gtk_widget_grab_focus(entry_ ? entry_ : gtk_dialog_get_widget_for_response(box, GTK_RESPONSE_OK));
}

void ScriptDialogs::answer(bool confirmed) {
  if (!pending_) return;
  WebKitScriptDialog* dialog = std::exchange(pending_, nullptr);
  GtkWidget* widget = std::exchange(dialog_, nullptr);
  if (stop_ && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(stop_))) gate_.stop_chosen();
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (confirmed && entry_) webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry_)));
      break;
    default:
      break;
  }
  entry_ = nullptr;
  stop_ = nullptr;
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  if (widget) {
    g_signal_handlers_disconnect_by_data(widget, this);
    gtk_widget_destroy(widget);
  }
}

// Gone with its window, unanswered: dismissed.
void ScriptDialogs::on_destroy(GtkWidget*, gpointer self) {
  auto* dialogs = static_cast<ScriptDialogs*>(self);
  dialogs->dialog_ = nullptr;
  dialogs->entry_ = nullptr;
  dialogs->stop_ = nullptr;
  guarded("a script dialog going", [&] { dialogs->answer(false); });
}

// Escape and closing the dialog answer GTK_RESPONSE_DELETE_EVENT: dismissed.
void ScriptDialogs::on_response(GtkDialog*, gint response, gpointer self) {
  auto* dialogs = static_cast<ScriptDialogs*>(self);
  guarded("a script dialog's answer", [&] { dialogs->answer(response == GTK_RESPONSE_OK); });
}

// The window's reload and history keys leave the dialog: dismissed, then the key acts.
gboolean ScriptDialogs::on_key_press_event(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* dialogs = static_cast<ScriptDialogs*>(self);
  return guarded("a key in a script dialog", [&]() -> gboolean {
    const auto action = shell::window_key_action(event->keyval, key_modifiers(event->state));
    if (!shell::leaves_dialog(action)) return GDK_EVENT_PROPAGATE;
    dialogs->answer(false);
    if (auto* keys = dialogs->keys_()) {
      dialogs->gate_.user_left(action);
      keys->perform(action, false);
    }
    return GDK_EVENT_STOP;
  }, GDK_EVENT_PROPAGATE);
}

// The page showed another dialog before the user's navigation reached it: its script never
// yields, so the engine cannot take the navigation until its process is ended.
gboolean ScriptDialogs::on_end_page_idle(gpointer self) {
  auto* dialogs = static_cast<ScriptDialogs*>(self);
  dialogs->end_source_ = 0;
  guarded("ending a page that loops", [&] {
    if (const auto action = std::exchange(dialogs->redo_, std::nullopt)) {
      if (auto* keys = dialogs->keys_()) keys->perform(*action, true);
    }
  });
  return G_SOURCE_REMOVE;
}

// Any main-frame navigation reaches its decision only once the page's script has yielded.
gboolean ScriptDialogs::on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType type,
                                         gpointer self) {
  auto* dialogs = static_cast<ScriptDialogs*>(self);
  guarded("a navigation past a script dialog", [&] {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) dialogs->gate_.navigation_decided();
  });
  return FALSE;  // the decision is the other hooks'
}

void ScriptDialogs::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* dialogs = static_cast<ScriptDialogs*>(self);
  guarded("a new document's script dialogs", [&] {
    if (event == WEBKIT_LOAD_COMMITTED) dialogs->gate_.document_changed();
  });
}

// The page that asked is gone: its dialog with it.
void ScriptDialogs::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* dialogs = static_cast<ScriptDialogs*>(self);
  guarded("a script dialog's page ending", [&] { dialogs->answer(false); });
}

ViewObject<ScriptDialogs> attach_script_dialogs(GtkWindow* window, WebKitWebView* view,
                                                std::function<WindowKeys*()> keys) {
  auto* dialogs = new ScriptDialogs(window, view, std::move(keys));
  g_signal_connect(view, "script-dialog", G_CALLBACK(ScriptDialogs::on_script_dialog), dialogs);
  g_signal_connect(view, "decide-policy", G_CALLBACK(ScriptDialogs::on_decide_policy), dialogs);
  g_signal_connect(view, "load-changed", G_CALLBACK(ScriptDialogs::on_load_changed), dialogs);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(ScriptDialogs::on_web_process_terminated), dialogs);
  return own_view_object(dialogs, view);
}

void free_view_object(ScriptDialogs* dialogs) { delete dialogs; }

}  // namespace quendal::gtk
