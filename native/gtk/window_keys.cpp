#include "gtk/window_keys.hpp"

#include <optional>
#include <string>

#include "gtk/downloads.hpp"
#include "gtk/guard.hpp"
#include "gtk/key_modifiers.hpp"
#include "gtk/print.hpp"
#include "gtk/holders.hpp"

namespace quendal::gtk {
namespace {

// The script world of the page-side key script.
constexpr const char* kKeysWorld = "quendal-window-keys";

}  // namespace

// How the page comes first. Window accelerators would run before the page sees the key, so
// the window acts only on keys that reach it unused, by two paths that never both see a key:
// - A key typed into the web view goes to the page. WebKitGTK 2.50 hands a key back to GTK
//   (and so past the web view) only when the web process did not "handle" it, but it counts
//   its own default actions as handling: Alt+Left and Alt+Right scroll the page sideways and
//   never come back, whether or not the page cancelled them. What the page did is known only
//   inside it, so a page-side script in a world of its own reports each key whose default no
//   listener prevented (shell/js/window_keys.js), and on_page_key acts on it.
// - A key typed into the window's own widgets (the find bar's entry) reaches the window's
//   "key-press-event" after them, here, when none of them used it; keys of the web view are
//   left to the first path.
// - While the engine reports the page's process unresponsive, the page can report nothing: a
//   window key typed into the web view is taken by on_window_key_press_first before the view
//   queues it for the page, and one that needs the page (find) is left to it.
WindowKeys::WindowKeys(GtkWindow* window, GtkBox* box, WebKitWebView* view, std::weak_ptr<Printing> printing,
                       const NoticePlace& notices)
    : window_(window),
      view_(view),
      printing_(std::move(printing)),
      notices_(notices),
      content_(base::g_object_ptr<WebKitUserContentManager>::retain(webkit_web_view_get_user_content_manager(view))),
      find_bar_(view, box),
      hung_bar_(view, "unresponsive-bar") {
  const std::string source = shell::render_window_key_script();
  const auto script = user_script_ptr::adopt(webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kKeysWorld,
      nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script.get());
  const std::string handler(shell::kWindowKeyMessageHandler);
  webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), handler.c_str(), kKeysWorld);
  g_signal_connect(content_.get(), ("script-message-received::" + handler).c_str(),
                   G_CALLBACK(on_page_key), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(on_view_destroyed), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), this);
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(on_window_key_press), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_window_key_press_first), this);
}

// Runs as the window is destroyed, before its children (the web view among them) go.
WindowKeys::~WindowKeys() {
  if (print_source_) g_source_remove(print_source_);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
}

bool WindowKeys::act(std::uint32_t keysym, shell::KeyModifiers held) {
  const auto action = shell::window_key_action(keysym, held);
  if (action == shell::WindowKeyAction::none || !view_) return false;
  perform(action, false);
  return true;
}

void WindowKeys::perform(shell::WindowKeyAction action, bool end_page_first) {
  using Action = shell::WindowKeyAction;
  if (!view_) return;
  if ((action == Action::go_back && !webkit_web_view_can_go_back(view_)) ||
      (action == Action::go_forward && !webkit_web_view_can_go_forward(view_))) {
    return;
  }
  // The process is ended by the program: recovery leaves such an end alone, and the engine
  // starts a new process for the load that follows. A reload of the answer to a form still asks
  // before it sends the form again (gtk/resubmit.cpp): it is the same engine call.
  if (end_page_first) webkit_web_view_terminate_web_process(view_);
  switch (action) {
    case Action::reload:
      webkit_web_view_reload(view_);
      break;
    case Action::reload_bypassing_cache:
      webkit_web_view_reload_bypass_cache(view_);
      break;
    case Action::go_back:
      webkit_web_view_go_back(view_);
      break;
    case Action::go_forward:
      webkit_web_view_go_forward(view_);
      break;
    case Action::open_find:
      find_bar_.open();
      break;
    case Action::find_next:
      find_bar_.next();
      break;
    case Action::find_previous:
      find_bar_.previous();
      break;
    case Action::print:
      print_later();
      break;
    case Action::focus_next_pane:
    case Action::focus_previous_pane:
      focus_pane(action == Action::focus_previous_pane);
      break;
    case Action::none:
      break;
  }
}

// The pane that shell::pane_after names gets the keyboard: the page itself, the find bar's
// entry, the notice's first control.
void WindowKeys::focus_pane(bool backwards) {
  using shell::Pane;
  GtkWidget* notice = notices_.notice();
  const bool find_bar_open = find_bar_.is_open();
  GtkWidget* focus = gtk_window_get_focus(window_);
  const auto holds_focus = [focus](GtkWidget* pane) {
    return focus && pane && (focus == pane || gtk_widget_is_ancestor(focus, pane));
  };
  std::optional<Pane> current;
  if (holds_focus(GTK_WIDGET(view_))) current = Pane::page;
  if (find_bar_open && holds_focus(find_bar_.widget())) current = Pane::find_bar;
  if (holds_focus(notice)) current = Pane::notice;
  switch (shell::pane_after(current, find_bar_open, notice != nullptr, backwards)) {
    case Pane::page:
      gtk_widget_grab_focus(GTK_WIDGET(view_));
      break;
    case Pane::find_bar:
      find_bar_.open();
      break;
    case Pane::notice:
      gtk_widget_child_focus(notice, GTK_DIR_TAB_FORWARD);
      break;
  }
}

// The print dialog runs a main loop of its own until it is closed; it starts from an idle
// callback rather than inside the key event, which the engine is still delivering.
void WindowKeys::print_later() {
  if (print_source_) return;
  print_source_ = g_idle_add(on_print_idle, this);
}

gboolean WindowKeys::on_print_idle(gpointer self) {
  return guarded("WindowKeys::on_print_idle", [&]() -> gboolean {
    auto* keys = static_cast<WindowKeys*>(self);
    keys->print_source_ = 0;
    if (!keys->view_) return G_SOURCE_REMOVE;
    // Nothing of `keys` is used once the dialog runs: the window may be closed meanwhile. The
    // share keeps the view's printing until the dialog has returned.
    if (const auto printing = keys->printing_.lock()) print_for_user(*printing);
    return G_SOURCE_REMOVE;
  });
}

gboolean WindowKeys::on_window_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  return guarded("WindowKeys::on_window_key_press", [&]() -> gboolean {
    auto* keys = static_cast<WindowKeys*>(self);
    // Keys of the web view are the page's to leave alone, and it reports those (on_page_key).
    if (!keys->view_ || gtk_window_get_focus(keys->window_) == GTK_WIDGET(keys->view_)) return GDK_EVENT_PROPAGATE;
    return keys->act(event->keyval, key_modifiers(event->state)) ? GDK_EVENT_STOP : GDK_EVENT_PROPAGATE;
  });
}

// While the page is stuck its key script cannot run, and the web view would only queue the key
// for it: the window takes the keys that need nothing of the page before the view sees them.
gboolean WindowKeys::on_window_key_press_first(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* keys = static_cast<WindowKeys*>(self);
  return guarded("a key of a stuck page", [&]() -> gboolean {
    if (!keys->view_ || !keys->hung_.stuck() || gtk_window_get_focus(keys->window_) != GTK_WIDGET(keys->view_)) {
      return GDK_EVENT_PROPAGATE;
    }
    const auto action = shell::window_key_action(event->keyval, key_modifiers(event->state));
    switch (shell::hung_page_key(action)) {
      case shell::HungPageKey::page:
        return GDK_EVENT_PROPAGATE;
      case shell::HungPageKey::end_page_then_act:
        keys->perform(action, true);
        break;
      case shell::HungPageKey::act:
        keys->perform(action, false);
        break;
      case shell::HungPageKey::show_bar:
        keys->hung_.remind();
        keys->show_hung_bar();
        break;
    }
    return GDK_EVENT_STOP;
  }, GDK_EVENT_PROPAGATE);
}

// The engine decides a few seconds after an input event the page has not taken; it reports
// the page responsive again when the page has caught up (or its process was replaced).
void WindowKeys::on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* keys = static_cast<WindowKeys*>(self);
  guarded("the page's responsiveness", [&] {
    keys->hung_.engine_reports(webkit_web_view_get_is_web_process_responsive(view));
    keys->show_hung_bar();
  });
}

// Shows or hides the bar as the page's state says.
void WindowKeys::show_hung_bar() {
  if (!hung_.bar_shown()) {
    hung_bar_.hide();
    return;
  }
  enum Response { wait, reload };
  const auto words = shell::hung_page_words();
  hung_bar_.show(words.text, {{words.wait, wait}, {words.reload, reload}}, GTK_MESSAGE_WARNING, [this](int response) {
    if (response == reload) {
      perform(shell::WindowKeyAction::reload, hung_.stuck());
      return;
    }
    hung_.wait();
    show_hung_bar();
  });
}

void WindowKeys::on_page_key(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  guarded("WindowKeys::on_page_key", [&] {
    auto* keys = static_cast<WindowKeys*>(self);
    const base::g_string_ptr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    if (const auto key = shell::read_page_key(text ? text.get() : "")) keys->act(key->keysym, key->held);
  });
}

void WindowKeys::on_view_destroyed(GtkWidget*, gpointer self) {
  guarded("WindowKeys::on_view_destroyed", [&] {
    static_cast<WindowKeys*>(self)->view_ = nullptr;
  });
}

}  // namespace quendal::gtk
