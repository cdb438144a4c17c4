// Start-up, the single-instance exit, the run loop and the shell host's lookups.
#include "gtk/application.hpp"

#include "base/names.hpp"
#include "bridge/wire_names.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/fatal.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/portal.hpp"
#include "gtk/sandbox.hpp"
#include "shell/color_scheme.hpp"
#include "shell/core_plugins.hpp"
#include "shell/window_events.hpp"

namespace quendal::gtk {

Application::Application(shell::ShellConfig config, AppParts parts, bridge::CommandAuthority authority,
                         const std::function<const nlohmann::json*(std::string_view)>& plugin_settings)
    : config_(std::move(config)), parts_(std::move(parts)), plugins_(parts_.plugins) {
  start_sandbox_check();
  // GTK sees the program name only: no command-line option ever reaches it.
  char program_name[] = "quendal";
  char* gtk_argv_storage[] = {program_name, nullptr};
  char** gtk_argv = gtk_argv_storage;
  int gtk_argc = 1;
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

  channel_queue_ = std::make_shared<bridge::ChannelDataQueue>();
  facilities_ = std::make_unique<NativeFacilities>(
      *this, [this](std::string_view label) { return window_parts(label); }, [this] { request_exit(0); });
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
                                                     parts_.command_handler, std::move(scheme_names));
}

Application::~Application() = default;

void Application::run() {
  if (!g_main_context_acquire(nullptr)) std::exit(1);
  mark_main_thread();
  watch_portal_color_scheme([this](std::uint32_t scheme) { on_portal_color_scheme(scheme); });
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

void Application::apply_color_scheme(std::uint32_t scheme) {
  const auto chosen = shell::color_scheme_of(scheme);
  theme_ = chosen.theme;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", chosen.prefer_dark ? TRUE : FALSE,
               nullptr);
}

void Application::on_portal_color_scheme(std::uint32_t scheme) {
  apply_color_scheme(scheme);
  for (const auto& [label, record] : windows_) emit_window_event(label, "theme-changed", theme_);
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
  emit_event(*this, events_, shell::window_event_name(role),
             shell::EventTarget{shell::EventTarget::Kind::Window, window_label}, payload);
}

void Application::connect_bound(gpointer instance, const char* signal, GCallback callback, const std::string& label) {
  g_signal_connect_data(instance, signal, callback, new SignalBinding{this, label},
                        +[](gpointer data, GClosure*) { delete static_cast<SignalBinding*>(data); }, GConnectFlags(0));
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

WindowParts Application::window_parts(std::string_view label) const {
  const auto window = windows_.find(label);
  if (window == windows_.end()) return {};
  return {window->second.window, GTK_BOX(window->second.box), webview(window->second.webview_label)};
}

WebKitWebView* Application::webview(std::string_view label) const {
  const auto found = webviews_.find(label);
  return found == webviews_.end() ? nullptr : found->second.view;
}

}  // namespace quendal::gtk
