#include "gtk/application.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdio>
#include <cstdlib>

#include "bridge/ipc_request.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/page_scripts_render.hpp"
#include "bridge/script_message.hpp"
#include "base/fatal.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/painting.hpp"
#include "base/names.hpp"
#include "bridge/wire_names.hpp"
#include "gtk/portal.hpp"
#include "gtk/scheme.hpp"
#include "base/task_runtime.hpp"
#include "base/url.hpp"
#include "web/app_scheme.hpp"

namespace quendal::gtk {
namespace {

using nlohmann::json;

constexpr std::string_view kCloseRequested = "close-requested";

// Signal handlers are captureless lambdas; G_CALLBACK cannot take them (commas in the body).
template <typename Function>
GCallback as_callback(Function* function) {
  return reinterpret_cast<GCallback>(function);
}

std::string event_name(std::string_view role) { return std::string(bridge::wire::kEventPrefix) + std::string(role); }

std::string wrap_plugin_script(const std::string& script) { return "(function () { " + script + " })();"; }

void add_user_script(WebKitUserContentManager* manager, std::string_view source) {
  const std::string text(source);
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

int scale_of(GtkWidget* widget) { return gtk_widget_get_scale_factor(widget); }

// File paths of a "text/uri-list" drag.
json paths_of(GtkSelectionData* data) {
  json paths = json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

// A file drag over one web view: enter (first motion), over, drop, leave.
struct Application::DragState {
  bool entered = false;
  bool dropping = false;
  bool leave_pending = false;
  int x = 0, y = 0;  // physical pixels

  void move_to(GtkWidget* widget, int logical_x, int logical_y) {
    x = logical_x * scale_of(widget);
    y = logical_y * scale_of(widget);
    leave_pending = false;
  }
};

Application::Application(shell::ShellConfig config, AppParts parts, bridge::CommandAuthority authority,
                         const std::function<const nlohmann::json*(std::string_view)>& plugin_settings)
    : config_(std::move(config)), parts_(std::move(parts)), plugins_(parts_.plugins) {
  // GTK sees the program name only: no command-line option ever reaches it.
  char program_name[] = "quendal";
  char* gtk_argv_storage[] = {program_name, nullptr};
  char** gtk_argv = gtk_argv_storage;
  int gtk_argc = 1;
  choose_painting();  // before the toolkit and the engine read the environment
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) base::fatal("Failed to initialize gtk backend!");

  const char* app_id = config_.gtk_application_id ? config_.identifier.c_str() : nullptr;
  gtk_app_ = base::g_object_ptr<GtkApplication>::adopt(
      gtk_application_new(app_id, app_id ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
  base::g_error_holder error;
  if (!g_application_register(G_APPLICATION(gtk_app_.get()), nullptr, error.out())) {
    base::fatal(std::string("Failed to run the application: ") + error.message());
  }
  if (g_application_get_is_remote(G_APPLICATION(gtk_app_.get()))) {
    // Another instance owns the id: hand it the activation and leave at once.
    g_application_activate(G_APPLICATION(gtk_app_.get()));
    g_application_quit(G_APPLICATION(gtk_app_.get()));
    std::exit(0);
  }

  for (auto& plugin : shell::make_core_plugins(*this, events_, config_.identity)) plugins_.add(std::move(plugin));

  channel_queue_ = std::make_shared<bridge::ChannelDataQueue>();
  plugins_.add(shell::make_channel_plugin(channel_queue_));

  if (auto initialized = plugins_.initialize_all(plugin_settings); !initialized) {
    base::fatal("Failed to run the application: " + initialized.error());
  }
  dispatcher_ = std::make_unique<bridge::Dispatcher>(parts_.invoke_key, std::move(authority), plugins_,
                                                     parts_.command_handler);
}

Application::~Application() = default;

void Application::run() {
  if (!g_main_context_acquire(nullptr)) std::exit(1);
  mark_main_thread();
  watch_portal_color_scheme([this](std::uint32_t scheme) {
    apply_color_scheme(scheme);
    for (const auto& [label, record] : windows_) emit_window_event(label, "theme-changed", theme_);
  });
  running_ = true;
  // The first "ready" event of the loop runs the setup step.
  post_to_main([this] { setup(); }, G_PRIORITY_DEFAULT);
  while (running_) g_main_context_iteration(nullptr, TRUE);
  g_main_context_release(nullptr);
  std::fflush(nullptr);
  std::exit(exit_code_);
}

void Application::request_exit(int code) {
  exit_code_ = code;
  running_ = false;
  g_main_context_wakeup(nullptr);
}

void Application::setup() {
  for (const auto& options : config_.windows) {
    if (!options.create) continue;
    if (auto created = create_window(options); !created) base::fatal("Failed to setup app: " + created.error());
  }
  // The embedded assets need no setup of their own.
  if (parts_.setup_hook) {
    if (auto done = parts_.setup_hook(); !done) base::fatal("Failed to setup app: " + done.error());
  }
}

void Application::apply_color_scheme(std::uint32_t scheme) {
  theme_ = scheme == 1 ? "dark" : "light";
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", scheme == 1 ? TRUE : FALSE, nullptr);
}

Result<void> Application::create_window(const shell::WindowOptions& options) {
  if (windows_.count(options.label)) return Failure{"a window with the label `" + options.label + "` already exists"};

  GtkWidget* widget = gtk_application_window_new(gtk_app_.get());
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_accept_focus(window, options.focus && options.focusable);

#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(header), options.title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), "menu:minimize,maximize,close");
    GtkWidget* event_box = gtk_event_box_new();
    gtk_widget_set_can_focus(event_box, FALSE);
    gtk_container_add(GTK_CONTAINER(event_box), header);
    gtk_window_set_titlebar(window, event_box);
  }
#endif

  gtk_window_set_default_size(window, 1, 1);
  gtk_window_resize(window, static_cast<int>(options.width), static_cast<int>(options.height));
  gtk_window_set_resizable(window, options.maximized ? TRUE : options.resizable);
  gtk_window_set_deletable(window, options.closable);

  GdkGeometry geometry{};
  int hints = 0;
  if (options.min_width || options.min_height) {
    geometry.min_width = static_cast<int>(options.min_width.value_or(0));
    geometry.min_height = static_cast<int>(options.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (options.max_width || options.max_height) {
    geometry.max_width = static_cast<int>(options.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(options.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  if (options.x && options.y) gtk_window_move(window, static_cast<int>(*options.x), static_cast<int>(*options.y));
  if (options.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  gtk_window_set_title(window, options.title.c_str());
  if (options.fullscreen) gtk_window_fullscreen(window);
  gtk_window_set_decorated(window, options.decorations);
  if (options.always_on_top) gtk_window_set_keep_above(window, TRUE);
  if (options.always_on_bottom) gtk_window_set_keep_below(window, TRUE);
  if (options.visible_on_all_workspaces) gtk_window_stick(window);

  auto& record = windows_[options.label];
  record.window = window;
  record.box = box;
  connect_window_signals(options.label, window);

  // The web view starts loading before the window is shown: the engine's processes and the
  // first request then start while the window is still being mapped.
  if (auto created = create_webview(options, record); !created) return created;

  if (auto scheme = query_portal_color_scheme()) apply_color_scheme(*scheme);

  if (options.visible) gtk_widget_show_all(widget);

  if (!config_.default_icon.rgba.empty()) {
    // The pixels stay in the executable's constant data; the pixbuf only borrows them.
    auto icon = base::g_object_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        config_.default_icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, config_.default_icon.width,
        config_.default_icon.height, config_.default_icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(window, icon.get());
  }
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  if (options.maximized) {
    post_to_main([window, resizable = options.resizable] {
      gtk_window_maximize(window);
      gtk_window_set_resizable(window, resizable);
    }, G_PRIORITY_DEFAULT_IDLE);
  }
  return {};
}

Result<WebKitWebContext*> Application::context_for(const std::optional<std::string>& data_directory) {
  if (auto found = contexts_.find(data_directory); found != contexts_.end()) return found->second.context.get();

  auto manager = base::g_object_ptr<WebKitWebsiteDataManager>::adopt(
      data_directory ? webkit_website_data_manager_new("base-data-directory", data_directory->c_str(),
                                                       "base-cache-directory", data_directory->c_str(), nullptr)
                     : webkit_website_data_manager_new(nullptr));
  auto context = base::g_object_ptr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  if (data_directory) {
    const std::string cookies = *data_directory + "/cookies";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  }

  if (!config_.trusted_certificate_pem.empty()) {
    // Trust exactly this certificate for the ERP host, before the first load; the system's trust
    // still applies to every other host.
    base::g_error_holder error;
    auto certificate = base::g_object_ptr<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_pem(config_.trusted_certificate_pem.c_str(), -1, error.out()));
    if (!certificate) return Failure{std::string("the pinned ERP certificate is unreadable: ") + error.message()};
    webkit_web_context_allow_tls_certificate_for_host(context.get(), certificate.get(),
                                                      config_.trusted_certificate_host.c_str());
  }

  // Remote automation only for the first context, and only when the switch is exactly "true".
  const char* switch_value = std::getenv(std::string(base::names::kAutomationVariable).c_str());
  if (first_context_ && switch_value && std::string_view(switch_value) == "true") {
    automation_ = true;
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started",
                     as_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       auto* self = static_cast<Application*>(data);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, self->config_.identity.name.c_str());
                       webkit_application_info_set_version(info, 0, 1, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        as_callback(+[](WebKitAutomationSession*, gpointer inner) -> WebKitWebView* {
                                          auto* app = static_cast<Application*>(inner);
                                          return app->webviews_.empty() ? nullptr : app->webviews_.begin()->second.view;
                                        }),
                                        self);
                     }),
                     this);
  }
  first_context_ = false;

  auto& record = contexts_[data_directory];
  record.context = std::move(context);
  return record.context.get();
}

void Application::register_schemes(ContextRecord& record, const std::string& window_origin) {
  if (!record.schemes.count(std::string(base::names::kAppScheme))) {
    register_scheme(record.context.get(), std::string(base::names::kAppScheme),
                    [assets = config_.assets, window_origin](base::SchemeRequest request, SchemeCompletion done) {
                      // Decoding runs on the task runtime; the completion returns to the main thread.
                      base::spawn_task([assets, window_origin, uri = std::move(request.uri), done = std::move(done)] {
                        done(web::serve_app_request(assets, window_origin, uri));
                      });
                    });
    record.schemes.insert(std::string(base::names::kAppScheme));
  }
  if (!record.schemes.count(std::string(bridge::wire::kIpcScheme))) {
    register_scheme(record.context.get(), std::string(bridge::wire::kIpcScheme),
                    [this](base::SchemeRequest request, SchemeCompletion done) {
                      on_ipc_request(std::move(request), std::move(done));
                    });
    record.schemes.insert(std::string(bridge::wire::kIpcScheme));
  }
}

void Application::install_scripts(WebKitUserContentManager* manager, const std::string& label) {
  add_user_script(manager, scripts::bridge_bootstrap);
  add_user_script(manager, parts_.transport_script);
  add_user_script(manager, bridge::render_metadata_script(label, label));
  add_user_script(manager, bridge::render_core_script(config_.freeze_prototype));
  for (const auto& plugin : plugins_.snapshot()) {
    const auto script = plugin->initialization_script();
    if (!script.empty()) add_user_script(manager, wrap_plugin_script(script));
  }
  for (const auto script : config_.global_api_scripts) add_user_script(manager, script);
}

Result<void> Application::create_webview(const shell::WindowOptions& options, WindowRecord& window) {
  std::optional<std::string> data_directory = options.data_directory;
  if (!data_directory && config_.default_data_directory) data_directory = config_.default_data_directory();
  if (data_directory && g_mkdir_with_parents(data_directory->c_str(), 0777) != 0) {
    return Failure{"could not create the data directory " + *data_directory + ": " + g_strerror(errno)};
  }

  auto context = context_for(data_directory);
  if (!context) return context.failure();
  auto& context_record = contexts_[data_directory];
  const auto start = base::Url::parse(options.start_url);
  register_schemes(context_record, start ? web::window_origin_of(*start) : "null");

  auto manager = base::g_object_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  install_scripts(manager.get(), options.label);
  webkit_user_content_manager_register_script_message_handler(manager.get(),
                                                              std::string(bridge::wire::kIpcMessageHandler).c_str());

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager",
                                            manager.get(), "is-controlled-by-automation", automation_, nullptr));
  set_webview_label(view, options.label);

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

  auto& record = webviews_[options.label];
  record.view = view;
  record.window_label = options.label;
  record.context_key = data_directory;
  record.start_url = options.start_url;
  context_record.webview_labels.insert(options.label);
  window.webview_label = options.label;

  connect_webview_signals(options.label, view, options.drag_drop_enabled);
  connect_bound(manager.get(), "script-message-received::ipc",
                as_callback(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                  const auto* binding = static_cast<SignalBinding*>(data);
                  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                  const std::string message = text ? text : "";
                  g_free(text);
                  binding->app->on_script_message(binding->label, message);
                }),
                options.label);

  gtk_box_pack_start(GTK_BOX(window.box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view));
  if (options.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, options.start_url.c_str());
  return {};
}

void Application::on_ipc_request(base::SchemeRequest request, SchemeCompletion done) {
  if (request.method == "OPTIONS") return done(bridge::ipc_options_response());
  if (request.method != "POST") return done(bridge::ipc_method_not_allowed_response());
  const auto view = webviews_.find(request.webview_label);
  if (view == webviews_.end()) return done(bridge::ipc_failure_response(bridge::kWebviewUnavailable));
  auto call = bridge::read_ipc_request(std::move(request));
  if (!call) return done(bridge::ipc_failure_response(call.error()));
  call->window_label = view->second.window_label;
  call->webview_label = view->first;
  dispatcher_->dispatch(std::move(*call), [done = std::move(done)](bridge::InvokeReply reply) {
    done(bridge::ipc_reply_response(std::move(reply)));
  });
}

void Application::on_script_message(const std::string& label, const std::string& text) {
  const auto view = webviews_.find(label);
  if (view == webviews_.end()) return;
  const char* current = webkit_web_view_get_uri(view->second.view);
  const auto page_url = base::Url::parse(current ? current : "").value_or(base::Url{});
  auto call = bridge::parse_script_message(text, page_url);
  if (!call) {
    evaluate_script(label, "console.error(" + bridge::to_json_text(call.error()) + ");");
    return;
  }
  call->window_label = view->second.window_label;
  call->webview_label = label;
  const auto reply_context = *call;
  dispatcher_->dispatch(std::move(*call), [this, label, reply_context](bridge::InvokeReply reply) {
    evaluate_script(label, bridge::script_message_reply_script(reply_context, reply, *channel_queue_));
  });
}

void Application::evaluate_script(const std::string& webview_label, std::string script) {
  run_on_main([this, webview_label, script = std::move(script)] {
    const auto view = webviews_.find(webview_label);
    if (view == webviews_.end()) return;
    webkit_web_view_evaluate_javascript(view->second.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void Application::emit_window_event(const std::string& window_label, std::string_view role,
                                    const nlohmann::json& payload) {
  emit_event(*this, events_, event_name(role), shell::EventTarget{shell::EventTarget::Kind::Window, window_label}, payload);
}

void Application::on_close_requested(const std::string& label) {
  emit_window_event(label, kCloseRequested, nullptr);
  // A page that listens for the close request on this window decides; otherwise it closes now.
  if (events_.has_window_listener(event_name(kCloseRequested), label)) return;
  if (const auto found = windows_.find(label); found != windows_.end()) {
    gtk_widget_destroy(GTK_WIDGET(found->second.window));
  }
}

void Application::on_window_destroyed(const std::string& label) {
  emit_window_event(label, "destroyed", nullptr);
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  if (const auto view = webviews_.find(found->second.webview_label); view != webviews_.end()) {
    events_.forget_webview(view->first);
    webviews_.erase(view);
  }
  drags_.erase(label);
  windows_.erase(found);
  if (windows_.empty()) request_exit(0);
}

void Application::connect_bound(gpointer instance, const char* signal, GCallback callback, const std::string& label) {
  g_signal_connect_data(instance, signal, callback, new SignalBinding{this, label},
                        +[](gpointer data, GClosure*) { delete static_cast<SignalBinding*>(data); }, GConnectFlags(0));
}

void Application::connect_window_signals(const std::string& label, GtkWindow* window) {
  using Binding = SignalBinding;
  const auto connect = [&](const char* signal, GCallback callback) { connect_bound(window, signal, callback, label); };
  // GTK never destroys the window by itself: the close request becomes an event first.
  connect("delete-event", as_callback(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            const auto* b = static_cast<Binding*>(data);
            b->app->on_close_requested(b->label);
            return TRUE;
          }));
  connect("destroy", as_callback(+[](GtkWidget*, gpointer data) {
            const auto* b = static_cast<Binding*>(data);
            b->app->on_window_destroyed(b->label);
          }));
  connect("configure-event", as_callback(+[](GtkWidget* widget, GdkEventConfigure* event, gpointer data) -> gboolean {
            const auto* b = static_cast<Binding*>(data);
            auto found = b->app->windows_.find(b->label);
            if (found == b->app->windows_.end()) return FALSE;
            auto& record = found->second;
            const int scale = scale_of(widget);
            if (event->width != record.last_width || event->height != record.last_height) {
              record.last_width = event->width;
              record.last_height = event->height;
              b->app->emit_window_event(b->label, "resize",
                                        {{"width", event->width * scale}, {"height", event->height * scale}});
            }
            if (event->x != record.last_x || event->y != record.last_y) {
              record.last_x = event->x;
              record.last_y = event->y;
              b->app->emit_window_event(b->label, "move", {{"x", event->x * scale}, {"y", event->y * scale}});
            }
            return FALSE;
          }));
  connect("focus-in-event", as_callback(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            const auto* b = static_cast<Binding*>(data);
            b->app->emit_window_event(b->label, "focus", nullptr);
            return FALSE;
          }));
  connect("focus-out-event", as_callback(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            const auto* b = static_cast<Binding*>(data);
            b->app->emit_window_event(b->label, "blur", nullptr);
            return FALSE;
          }));
  connect("notify::scale-factor", as_callback(+[](GtkWidget* widget, GParamSpec*, gpointer data) {
            const auto* b = static_cast<Binding*>(data);
            const int scale = scale_of(widget);
            int width = 0, height = 0;
            gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
            b->app->emit_window_event(
                b->label, "scale-change",
                {{"scaleFactor", scale}, {"size", {{"width", width * scale}, {"height", height * scale}}}});
          }));
}

void Application::connect_webview_signals(const std::string& label, WebKitWebView* view, bool drag_drop) {
  using Binding = SignalBinding;
  const auto connect = [&](const char* signal, GCallback callback) { connect_bound(view, signal, callback, label); };

  // The page's own close (window.close()) destroys only the web view; the window stays.
  connect("close", as_callback(+[](WebKitWebView* web, gpointer data) {
            const auto* b = static_cast<Binding*>(data);
            b->app->events_.forget_webview(b->label);
            b->app->webviews_.erase(b->label);
            gtk_widget_destroy(GTK_WIDGET(web));
          }));

  // Every navigation goes through each plugin's hook, in registration order.
  connect("decide-policy", as_callback(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) -> gboolean {
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
            const auto* b = static_cast<Binding*>(data);
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const auto url = base::Url::parse(uri ? uri : "");
            if (!url) return FALSE;  // an unparsable URL is allowed without asking
            for (const auto& plugin : b->app->plugins_.snapshot()) {
              if (!plugin->allows_navigation(*url)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
              }
            }
            return FALSE;
          }));

  // A new document has no page-side callbacks: its listeners go with the old one.
  // Load start and finish reach every plugin; the program itself reacts to neither.
  connect("load-changed", as_callback(+[](WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
            const auto* b = static_cast<Binding*>(data);
            if (event == WEBKIT_LOAD_COMMITTED) b->app->events_.forget_webview(b->label);
            if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
            const char* uri = webkit_web_view_get_uri(web);
            const auto url = base::Url::parse(uri ? uri : "");
            if (!url) return;
            const auto phase = event == WEBKIT_LOAD_STARTED ? bridge::Plugin::PageLoad::Started : bridge::Plugin::PageLoad::Finished;
            for (const auto& plugin : b->app->plugins_.snapshot()) plugin->on_page_load(b->label, *url, phase);
          }));

  // Mouse buttons 8 and 9 become synthetic DOM events; an uncancelled "mouseup" moves history.
  const auto mouse = +[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
    if (event->button != 8 && event->button != 9) return FALSE;
    const auto* b = static_cast<Binding*>(data);
    const bool release = event->type == GDK_BUTTON_RELEASE;
    const int dom_button = event->button == 8 ? 3 : 4;
    const int clicks = event->type == GDK_3BUTTON_PRESS ? 3 : event->type == GDK_2BUTTON_PRESS ? 2 : 1;
    const json init = {{"bubbles", true},
                       {"cancelable", true},
                       {"button", dom_button},
                       {"detail", clicks},
                       {"clientX", event->x},
                       {"clientY", event->y},
                       {"screenX", event->x_root},
                       {"screenY", event->y_root},
                       {"ctrlKey", (event->state & GDK_CONTROL_MASK) != 0},
                       {"shiftKey", (event->state & GDK_SHIFT_MASK) != 0},
                       {"altKey", (event->state & GDK_MOD1_MASK) != 0},
                       {"metaKey", (event->state & GDK_META_MASK) != 0}};
    std::string script = "(function () { const init = " + init.dump() +
                         "; const target = document.elementFromPoint(init.clientX, init.clientY) || "
                         "document.documentElement; const proceed = target.dispatchEvent(new MouseEvent(" +
                         (release ? std::string("'mouseup'") : std::string("'mousedown'")) + ", init));";
    if (release) script += dom_button == 3 ? " if (proceed) history.back();" : " if (proceed) history.forward();";
    script += " })();";
    b->app->evaluate_script(b->label, std::move(script));
    return TRUE;
  };
  connect("button-press-event", as_callback(mouse));
  connect("button-release-event", as_callback(mouse));

  if (!drag_drop) return;
  drags_[label] = std::make_unique<DragState>();
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_drag_dest_set_target_list(GTK_WIDGET(view), targets);
  gtk_target_list_unref(targets);

  // File drags are the shell's: the page never receives the dropped files.
  connect("drag-motion", as_callback(+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                         gpointer data) -> gboolean {
            const auto* b = static_cast<Binding*>(data);
            auto& drag = *b->app->drags_[b->label];
            drag.move_to(widget, x, y);
            if (!drag.entered) {
              drag.entered = true;
              gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
            } else {
              b->app->emit_window_event(b->label, "drag-over", {{"position", {{"x", drag.x}, {"y", drag.y}}}});
            }
            gdk_drag_status(context, GDK_ACTION_COPY, time);
            return TRUE;
          }));
  connect("drag-drop", as_callback(+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                       gpointer data) -> gboolean {
            const auto* b = static_cast<Binding*>(data);
            auto& drag = *b->app->drags_[b->label];
            drag.move_to(widget, x, y);
            drag.dropping = true;
            gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
            return TRUE;
          }));
  connect("drag-data-received",
          as_callback(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                         guint time, gpointer data) {
            const auto* b = static_cast<Binding*>(data);
            auto& drag = *b->app->drags_[b->label];
            g_signal_stop_emission_by_name(widget, "drag-data-received");
            const json position = {{"x", drag.x}, {"y", drag.y}};
            if (drag.dropping) {
              drag = DragState{};
              b->app->emit_window_event(b->label, "drag-drop", {{"paths", paths_of(selection)}, {"position", position}});
              gtk_drag_finish(context, TRUE, FALSE, time);
            } else {
              b->app->emit_window_event(b->label, "drag-enter", {{"paths", paths_of(selection)}, {"position", position}});
            }
          }));
  connect("drag-leave", as_callback(+[](GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
            const auto* b = static_cast<Binding*>(data);
            g_signal_stop_emission_by_name(widget, "drag-leave");
            auto& drag = *b->app->drags_[b->label];
            if (drag.dropping) return;
            // GTK sends a leave right before a drop: report it only if no drop follows.
            drag.leave_pending = true;
            b->app->post_leave(b->label);
          }));
}

void Application::post_leave(const std::string& label) {
  post_to_main([this, label] {
    const auto found = drags_.find(label);
    if (found == drags_.end() || !found->second->leave_pending) return;
    *found->second = DragState{};
    emit_window_event(label, "drag-leave", nullptr);
  }, G_PRIORITY_LOW);
}

std::vector<std::string> Application::window_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, record] : windows_) labels.push_back(label);
  return labels;
}

std::vector<std::string> Application::webview_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, record] : webviews_) labels.push_back(label);
  return labels;
}

WebKitWebView* Application::webview(std::string_view label) const {
  const auto found = webviews_.find(label);
  return found == webviews_.end() ? nullptr : found->second.view;
}

std::optional<shell::WindowState> Application::window_state(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  GtkWindow* window = found->second.window;
  GtkWidget* widget = GTK_WIDGET(window);
  shell::WindowState state;
  state.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
  state.scale_factor = scale_of(widget);
  const int scale = scale_of(widget);
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  state.inner_width = width * scale;
  state.inner_height = height * scale;
  state.outer_width = state.inner_width;
  state.outer_height = state.inner_height;
  state.x = x * scale;
  state.y = y * scale;
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
    const auto flags = gdk_window_get_state(gdk);
    state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
    state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
  }
  state.focused = gtk_window_is_active(window);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  state.closable = gtk_window_get_deletable(window);
  state.visible = gtk_widget_get_visible(widget);
  state.enabled = gtk_widget_get_sensitive(widget);
  state.theme = theme_;
  return state;
}

Result<void> Application::window_command(std::string_view label, std::string_view command, const nlohmann::json& args) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return Failure{"window not found"};
  GtkWindow* window = found->second.window;
  if (command == "set_title") {
    if (!args.contains("value") || !args["value"].is_string()) return Failure{"missing title"};
    gtk_window_set_title(window, args["value"].get<std::string>().c_str());
  } else if (command == "close") {
    on_close_requested(std::string(label));
  } else if (command == "destroy") {
    gtk_widget_destroy(GTK_WIDGET(window));
  } else if (command == "show") {
    gtk_widget_show(GTK_WIDGET(window));
  } else if (command == "hide") {
    gtk_widget_hide(GTK_WIDGET(window));
  } else if (command == "maximize") {
    gtk_window_maximize(window);
  } else if (command == "unmaximize") {
    gtk_window_unmaximize(window);
  } else if (command == "minimize") {
    gtk_window_iconify(window);
  } else if (command == "unminimize") {
    gtk_window_deiconify(window);
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  } else if (command == "start_dragging") {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
  } else if (command == "set_focus") {
    gtk_window_present(window);
  } else if (command == "center") {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else {
    return Failure{"unsupported window command " + std::string(command)};
  }
  return {};
}

}  // namespace quendal::gtk
