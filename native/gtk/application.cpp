// Start-up, the single-instance exit, the run loop, and the shell host delegating to the parts.
#include "gtk/application.hpp"

#include "base/names.hpp"
#include "bridge/wire_names.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "base/fatal.hpp"
#include "base/task_runtime.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/portal.hpp"
#include "gtk/sandbox.hpp"
#include "gtk/web_contexts.hpp"
#include "shell/core_plugins.hpp"
#include "shell/window_commands.hpp"
#include "shell/window_events.hpp"

namespace quendal::gtk {

Application::Application(shell::ShellConfig config, AppParts parts, bridge::CommandAuthority authority,
                         const std::function<const nlohmann::json*(std::string_view)>& plugin_settings)
    : config_(std::move(config)), parts_(std::move(parts)), plugins_(parts_.plugins) {
  start_sandbox_check();
  // The registration below needs the session bus: a worker opens the connection beside the
  // toolkit's start-up, and g_bus_get_sync hands the registration the same shared connection.
  auto connected = std::make_shared<std::promise<GDBusConnection*>>();
  auto session_bus = connected->get_future();
  base::spawn_task([connected] { connected->set_value(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)); });
  // GTK sees the program name only: no command-line option ever reaches it.
  char program_name[] = "quendal";
  char* gtk_argv_storage[] = {program_name, nullptr};
  char** gtk_argv = gtk_argv_storage;
  int gtk_argc = 1;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) base::fatal("Failed to initialize gtk backend!");

  const char* app_id = config_.gtk_application_id ? config_.identifier.c_str() : nullptr;
  gtk_app_ = base::g_object_ptr<GtkApplication>::adopt(
      gtk_application_new(app_id, app_id ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
  // Held until the application holds its own reference: the shared connection lives while referenced.
  const auto bus = base::g_object_ptr<GDBusConnection>::adopt(session_bus.get());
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
  // Only now, so that no worker is inside the dynamic loader when a second instance leaves.
  start_tls_backend_load(config_);

  channel_queue_ = std::make_shared<bridge::ChannelDataQueue>();
  // The parts made below are reached through these callbacks only once they exist: the first
  // window is made by the setup step, after every part.
  facilities_ = std::make_unique<NativeFacilities>(
      [this](std::string_view label, bridge::WindowAction action, const nlohmann::json& args) {
        if (!windows_) return Result<void>(Failure{"no windows yet"});
        return windows_->command(label, action, args);
      },
      [this](std::string_view label) { return window_parts(label); }, [this] { request_exit(0); });
  for (auto& plugin : shell::make_core_plugins({*this, *facilities_, events_, facilities_->state(), channel_queue_,
                                                config_.identity})) {
    plugins_.add(std::move(plugin));
  }
  plugins_.add(shell::make_channel_plugin(channel_queue_));

  if (auto initialized = plugins_.initialize_all(plugin_settings); !initialized) {
    base::fatal("Failed to run the application: " + initialized.error());
  }
  // Pages of the schemes plugins serve are local pages for the command authority.
  auto protocols = plugins_.uri_scheme_protocols(
      {std::string(base::names::kAppScheme), std::string(bridge::wire::kIpcScheme)});
  if (!protocols) base::fatal("Failed to run the application: " + protocols.error());
  plugin_schemes_ = std::move(*protocols);
  std::vector<std::string> scheme_names;
  for (const auto& protocol : plugin_schemes_) scheme_names.push_back(protocol.scheme);
  dispatcher_ = std::make_unique<bridge::Dispatcher>(parts_.invoke_key, std::move(authority), plugins_,
                                                     parts_.command_handler, scheme_names);

  ipc_ = std::make_unique<IpcEntry>(*dispatcher_, *channel_queue_,
                                    [this](std::string_view label) { return webviews_->window_of(label); });
  contexts_ = std::make_unique<WebContexts>(
      config_, plugin_schemes_, *ipc_, [this] { return webviews_->first(); },
      [this](WebKitWebView* view) { return windows_ ? windows_->notice_place_of(view) : nullptr; });
  // A page hears of the window's file drags only when it may listen to the window's events.
  drags_ = std::make_unique<FileDrags>(
      [this](const std::string& label, std::string_view role, const nlohmann::json& payload) {
        webviews_->emit_window_event(label, role, payload);
      },
      [this](const std::string& label, std::string_view page_uri) {
        return dispatcher_->permits(bridge::wire::kEventListenCommand, label, label, page_uri);
      });
  webviews_ = std::make_unique<WebViews>(config_, parts_.transport_script, plugins_, std::move(scheme_names),
                                         *contexts_, *drags_, *ipc_, events_,
                                         [this](const std::string& label) { forget_page_state(label); });
  windows_ = std::make_unique<Windows>(config_, gtk_app_.get(), *webviews_, events_, [this] { request_exit(0); });
}

Application::~Application() = default;

void Application::run() {
  if (!g_main_context_acquire(nullptr)) std::exit(1);
  mark_main_thread();
  watch_portal_color_scheme([this](std::uint32_t scheme) { windows_->follow_color_scheme(scheme); });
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

// The embedded assets need no setup of their own: the step creates the windows.
void Application::setup() {
  for (const auto& options : config_.windows) {
    if (!options.create) continue;
    if (auto created = create_window(options); !created) base::fatal("Failed to setup app: " + created.error());
  }
}

void Application::evaluate_script(const std::string& webview_label, std::string script) {
  webviews_->evaluate_script(webview_label, std::move(script));
}

// What pages of a web view left behind: event listeners, native resources, parked replies.
void Application::forget_page_state(const std::string& webview_label) {
  events_.forget_webview(webview_label);
  facilities_->forget_webview(webview_label);
  channel_queue_->forget_webview(webview_label);
}

Result<void> Application::create_window(const shell::WindowOptions& options) { return windows_->create(options); }

std::vector<std::string> Application::window_labels() { return windows_->labels(); }

std::vector<std::string> Application::webview_labels() { return webviews_->labels(); }

std::optional<shell::WindowState> Application::window_state(std::string_view label) { return windows_->state(label); }

Result<void> Application::window_command(std::string_view label, bridge::WindowAction action,
                                         const nlohmann::json& args) {
  return windows_->command(label, action, args);
}

WindowParts Application::window_parts(std::string_view label) const { return windows_->parts(label); }

WebKitWebView* Application::webview(std::string_view label) const { return webviews_->view(label); }

}  // namespace quendal::gtk
