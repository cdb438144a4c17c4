#include "gtk/web_views.hpp"

#include <cerrno>
#include <cstdio>

#include "base/url.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/page_scripts_render.hpp"
#include "bridge/wire_names.hpp"
#include "gtk/bound.hpp"
#include "gtk/guard.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/window_keys.hpp"
#include "gtk/holders.hpp"
#include "shell/core_plugins.hpp"
#include "shell/engine_rules.hpp"
#include "shell/hung_page.hpp"
#include "shell/private_data.hpp"
#include "shell/mouse_buttons.hpp"
#include "shell/page_cache.hpp"
#include "shell/window_events.hpp"
#include "web/app_scheme.hpp"
#include "web/error_page.hpp"

namespace quendal::gtk {
namespace {

// The script world of the page cache's restore report.
constexpr const char* kPageCacheWorld = "quendal-page-cache";

// The function scope keeps a script's top-level declarations to itself: two plugins that both
// declare "const state" do not collide.
std::string wrap_plugin_script(const std::string& script) { return "(function () { " + script + " })();"; }

void add_user_script(WebKitUserContentManager* manager, std::string_view source) {
  // The engine wants NUL-terminated text, which a string_view does not promise, hence the copy.
  // The script runs in the top frame only, so embedded frames get none of it; the two null lists
  // put no limit on the page's address.
  const std::string text(source);
  const auto script = user_script_ptr::adopt(webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                               nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// The engine can give NULL, for instance before a view has loaded anything; that is parsed as
// empty text.
std::optional<base::Url> url_of(const char* uri) { return base::Url::parse(uri ? uri : ""); }

shell::MouseButtonEvent mouse_button_event_of(const GdkEventButton& event) {
  using Kind = shell::MouseButtonEvent::Kind;
  // GDK reports the second press of a double click twice, as a plain press and then as
  // GDK_2BUTTON_PRESS, so the kinds must stay distinct for the click counter.
  const Kind kind = event.type == GDK_BUTTON_RELEASE ? Kind::Release
                    : event.type == GDK_3BUTTON_PRESS ? Kind::TriplePress
                    : event.type == GDK_2BUTTON_PRESS ? Kind::DoublePress
                                                      : Kind::Press;
  // The values are matched to the fields by position. The click count is not among them:
  // on_mouse_button fills it in later.
  return {event.button,
          kind,
          event.x,
          event.y,
          event.x_root,
          event.y_root,
          (event.state & GDK_CONTROL_MASK) != 0,
          (event.state & GDK_SHIFT_MASK) != 0,
          (event.state & GDK_MOD1_MASK) != 0,
          (event.state & GDK_META_MASK) != 0,
          event.time};
}

}  // namespace

void WebViews::install_scripts(WebKitUserContentManager* manager, const std::string& label) {
  add_user_script(manager, scripts::bridge_bootstrap);
  add_user_script(manager, transport_script_);
  add_user_script(manager, bridge::render_metadata_script(label, label));
  add_user_script(manager, bridge::render_core_script(config_.freeze_prototype));
  for (const auto& plugin : plugins_.snapshot()) {
    const auto script = plugin->initialization_script();
    if (!script.empty()) add_user_script(manager, wrap_plugin_script(script));
  }
  for (const auto script : config_.global_api_scripts) add_user_script(manager, script);

  const std::string restored = shell::render_page_restored_script();
  const auto restore_report = user_script_ptr::adopt(
      webkit_user_script_new_for_world(restored.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageCacheWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, restore_report.get());
  webkit_user_content_manager_register_script_message_handler_in_world(
      manager, std::string(shell::kPageRestoredMessageHandler).c_str(), kPageCacheWorld);
}

Result<void> WebViews::create(const shell::WindowOptions& options, GtkWindow* window, GtkBox* box) {
  std::optional<std::string> data_directory = options.data_directory;
  if (!data_directory && config_.default_data_directory) data_directory = config_.default_data_directory();
  // The directory holds the ERP session's cookies: the user's alone, and the cookie file is
  // repaired before the engine reads it. A failed repair leaves the file to the engine, and says
  // so: the file may stay readable by others, or broken.
  if (data_directory) {
    if (auto made = shell::make_private_directory(*data_directory); !made) return made;
    if (auto prepared = shell::prepare_cookie_file(*data_directory); !prepared) {
      std::fprintf(stderr, "Quendal: %s\n", prepared.error().c_str());
    }
  }

  const auto start = base::Url::parse(options.start_url);
  auto context = contexts_.context_for(data_directory, start ? web::window_origin_of(*start) : "null");
  if (!context) return context.failure();


  auto manager = base::g_object_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  install_scripts(manager.get(), options.label);
  webkit_user_content_manager_register_script_message_handler(manager.get(),
                                                              std::string(bridge::wire::kIpcMessageHandler).c_str());

  const gboolean automated = contexts_.automation() ? TRUE : FALSE;
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager",
                                            manager.get(), "is-controlled-by-automation", automated, nullptr));
  set_webview_label(view, options.label);
  // A crash of the engine's network process must not sign the user out of the ERP.
  if (start && (start->scheme == "https" || start->scheme == "http")) {
    contexts_.keep_session_cookies_of(data_directory, options.start_url, view);
  }

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_page_cache(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, options.devtools);
  webkit_settings_set_enable_javascript(settings, !options.javascript_disabled);
  if (options.user_agent) webkit_settings_set_user_agent(settings, options.user_agent->c_str());
  // Pre-edit text of an input method is not drawn inside the page.
  if (WebKitInputMethodContext* input_method = webkit_web_view_get_input_method_context(view)) {
    webkit_input_method_context_set_enable_preedit(input_method, FALSE);
  }

  auto& record = views_[options.label];
  record.view = view;
  record.window_label = options.label;
  record.start_url = options.start_url;
  record.focus = options.focus;

  // The view's objects, in the order of ViewObjects; the part's own handlers come after the
  // script dialogs'.
  auto& objects = record.objects;
  objects.view = base::g_object_ptr<WebKitWebView>::retain(view);
  const std::string label = options.label;
  objects.script_dialogs = attach_script_dialogs(window, view, [this, label] { return window_keys(label); });
  connect_signals(options.label, view, manager.get());
  objects.recovery = attach_recovery(view, *context, recovery_options(options));
  objects.resubmit = attach_resubmit_question(window, view);
  objects.sign_in = attach_sign_in(window, view);
  const std::string erp_origin = start && start->has_host ? start->origin() : std::string();
  objects.typed_work = attach_typed_work(view, erp_origin);
  objects.printing = attach_printing(window, view);
  // Only the start page's origin, the ERP's own, may ask to show notifications; they go out
  // under the window's name, the one the desktop entry gives the program.
  objects.site_permissions =
      attach_site_permissions(view, contexts_.notification_answers(data_directory),
                              erp_origin.empty() ? "null" : erp_origin, {options.title, config_.identifier});
  if (options.drag_drop_enabled) drags_.attach(options.label, view);

  gtk_box_pack_start(box, GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view));
  return {};
}

void WebViews::start(const std::string& label, WindowKeys* keys) {
  const auto found = views_.find(label);
  if (found == views_.end()) return;
  auto& record = found->second;
  record.objects.keys = keys;
  if (record.focus) gtk_widget_grab_focus(GTK_WIDGET(record.view));
  webkit_web_view_load_uri(record.view, record.start_url.c_str());
}

WindowKeys* WebViews::window_keys(std::string_view label) const {
  const auto found = views_.find(label);
  return found == views_.end() ? nullptr : found->second.objects.keys;
}

const ViewObjects* WebViews::objects(std::string_view label) const {
  const auto found = views_.find(label);
  return found == views_.end() ? nullptr : &found->second.objects;
}

RecoveryOptions WebViews::recovery_options(const shell::WindowOptions& options) const {
  // context_for has parsed the pinned certificate already; a failure there ended the creation.
  return {std::string(web::error_page_template()), options.start_url,
          base::g_object_ptr<GTlsCertificate>::retain(contexts_.pinned_certificate()),
          config_.trusted_certificate_host};
}

// The page-state callback is handed the entry's own key, so it must run before the erase. `label`
// is still read after the erase and must therefore not refer to that key. An unknown label, or a
// second call, touches only drags_.
void WebViews::forget(const std::string& label) {
  if (const auto view = views_.find(label); view != views_.end()) {
    forget_page_state_(view->first);
    views_.erase(view);
  }
  drags_.forget(label);
}

void WebViews::emit_window_event(const std::string& window_label, std::string_view role,
                                 const nlohmann::json& payload) {
  emit_event(*this, events_, shell::window_event_name(role),
             shell::EventTarget{shell::EventTarget::Kind::Window, window_label}, payload);
}

void WebViews::evaluate_script(const std::string& label, std::string script) {
  // The view is looked up inside the task, not before it: one closed while the task waits is then
  // no longer found, and the script is dropped. The WebViews itself must outlive the queued tasks.
  run_on_main([this, label, script = std::move(script)] {
    const auto view = views_.find(label);
    if (view == views_.end()) return;
    // The null arguments choose the page's own script world and ask for no callback, so neither a
    // result nor a script error comes back to the caller.
    webkit_web_view_evaluate_javascript(view->second.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

// The pointer is borrowed and good only until the view is forgotten, so look it up again instead
// of keeping it.
WebKitWebView* WebViews::view(std::string_view label) const {
  const auto found = views_.find(label);
  return found == views_.end() ? nullptr : found->second.view;
}

std::optional<std::string> WebViews::window_of(std::string_view label) const {
  const auto found = views_.find(label);
  if (found == views_.end()) return std::nullopt;
  return found->second.window_label;
}

// First in the map's order, which need not be the view created first.
WebKitWebView* WebViews::first() const { return views_.empty() ? nullptr : views_.begin()->second.view; }

// Returns copies, so a caller may close views while it walks the list.
std::vector<std::string> WebViews::labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, record] : views_) labels.push_back(label);
  return labels;
}

void WebViews::connect_signals(const std::string& label, WebKitWebView* view, WebKitUserContentManager* manager) {
  connect_bound(view, "close", G_CALLBACK(on_webview_close), this, label);
  connect_bound(view, "decide-policy", G_CALLBACK(on_decide_policy), this, label);
  connect_bound(view, "load-changed", G_CALLBACK(on_load_changed), this, label);
  connect_bound(view, "button-press-event", G_CALLBACK(on_mouse_button), this, label);
  connect_bound(view, "button-release-event", G_CALLBACK(on_mouse_button), this, label);
  connect_bound(manager, "script-message-received::ipc", G_CALLBACK(on_script_message_received), this, label);
  connect_bound(manager, ("script-message-received::" + std::string(shell::kPageRestoredMessageHandler)).c_str(),
                G_CALLBACK(on_page_restored), this, label);
}

// The page's own close (window.close()) destroys only the web view; the window stays, and
// nothing of the view's is kept for it.
void WebViews::on_webview_close(WebKitWebView* view, gpointer binding) {
  guarded("WebViews::on_webview_close", [&] {
    const auto& b = bound<WebViews>(binding);
    b.part->forget(b.label);
    gtk_widget_destroy(GTK_WIDGET(view));
  });
}

// Every navigation goes through each plugin's hook, in registration order.
gboolean WebViews::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer binding) {
  // New-window and response decisions are left to the engine's default. The check also makes the
  // cast below valid.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  const auto& b = bound<WebViews>(binding);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Plugins' code runs here: nothing it throws may unwind into the engine.
  return guarded("a navigation decision", [&]() -> gboolean {
    // FALSE passes the decision on to the handlers connected later, among them the resubmit
    // question. The TRUE below ends the signal, so they never see a refused navigation.
    if (shell::navigation_allowed(uri ? uri : "", b.part->plugins_.snapshot())) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }, FALSE);
}

// A new document has no page-side callbacks: its listeners go with the old one. The engine does
// not say whether the old one is destroyed or kept in the page cache, so a restored document
// comes back without them too (see on_page_restored).
// Load start and finish reach every plugin; the program itself reacts to neither.
void WebViews::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer binding) {
  const auto& b = bound<WebViews>(binding);
  // At commit, not at start: until then the old document is still shown and uses its listeners,
  // and it stays if the new load never commits.
  if (event == WEBKIT_LOAD_COMMITTED) {
    b.part->forget_page_state_(b.label);
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  const auto url = url_of(webkit_web_view_get_uri(view));
  // With no address that can be parsed, the plugins are not told of this load at all.
  if (!url) return;
  const auto phase =
      event == WEBKIT_LOAD_STARTED ? bridge::Plugin::PageLoad::Started : bridge::Plugin::PageLoad::Finished;
  guarded("a page load", [&] {
    for (const auto& plugin : b.part->plugins_.snapshot()) plugin->on_page_load(b.label, *url, phase);
  });
}

gboolean WebViews::on_mouse_button(GtkWidget* widget, GdkEventButton* event, gpointer binding) {
  if (!shell::is_history_button(event->button)) return FALSE;
  const auto& b = bound<WebViews>(binding);
  // A stuck page cannot run the script below: the window moves through history itself.
  if (auto* keys = b.part->window_keys(b.label); keys && keys->page_stuck()) {
    guarded("a history button on a stuck page", [&] {
      if (const auto action = shell::stuck_page_button(event->button, event->type == GDK_BUTTON_RELEASE)) {
        keys->perform(*action, true);
      }
    });
    return TRUE;
  }
  if (!b.part->history_clicks_) {
    int double_click_ms = 400, double_click_distance = 5;
    g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &double_click_ms,
                 "gtk-double-click-distance", &double_click_distance, nullptr);
    b.part->history_clicks_.emplace(static_cast<std::uint32_t>(double_click_ms), double_click_distance);
  }
  auto button = mouse_button_event_of(*event);
  const auto clicks = b.part->history_clicks_->count(button);
  if (!clicks) return TRUE;  // GTK's second report of a press the page has already seen
  button.clicks = *clicks;
  if (auto script = shell::history_button_script(button)) b.part->evaluate_script(b.label, std::move(*script));
  return TRUE;
}

void WebViews::on_script_message_received(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                          gpointer binding) {
  guarded("a script message", [&] {
    const auto& b = bound<WebViews>(binding);
    // Any value is turned into text by the script engine's rules, so a plain object arrives as
    // "[object Object]". A failed conversion gives null and is forwarded as empty text.
    const base::g_string_ptr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    b.part->forward_script_message(b.label, text ? text.get() : "");
  });
}

// A document restored from the page cache reports itself; a local one is loaded again, so that
// its scripts make anew the state forgotten when it went into the cache (shell/page_cache.hpp).
void WebViews::on_page_restored(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer binding) {
  guarded("a page restored from the page cache", [&] {
    const auto& b = bound<WebViews>(binding);
    const auto view = b.part->views_.find(b.label);
    if (view == b.part->views_.end()) return;
    const base::g_string_ptr reported(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    const char* current = webkit_web_view_get_uri(view->second.view);
    if (shell::restored_page_action(reported ? reported.get() : "", current ? current : "", b.part->plugin_schemes_) ==
        shell::RestoredPageAction::reload) {
      webkit_web_view_reload(view->second.view);
    }
  });
}

void WebViews::forward_script_message(const std::string& label, const std::string& text) {
  const auto view = views_.find(label);
  if (view == views_.end()) return;
  const auto page_url = url_of(webkit_web_view_get_uri(view->second.view)).value_or(base::Url{});
  ipc_.handle_script_message(label, view->second.window_label, page_url, text, *this);
}

}  // namespace quendal::gtk
