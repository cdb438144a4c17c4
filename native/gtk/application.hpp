#pragma once
// The running application over GTK 3 and WebKitGTK: the GTK application, windows and web views
// by label, the web-context store, the core facilities, the invoke transports and the run loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "bridge/channel.hpp"
#include "bridge/dispatch.hpp"
#include "shell/event_registry.hpp"
#include "base/gobject.hpp"
#include "bridge/plugin_store.hpp"
#include "gtk/recovery.hpp"
#include "gtk/scheme.hpp"
#include "shell/shell_host.hpp"
#include "shell/window_options.hpp"

namespace quendal::gtk {

// Everything collected before the application is built.
struct AppParts {
  std::string invoke_key;
  std::string transport_script;  // rendered once with the key, reused for every web view
  bridge::PluginList plugins;
  bridge::CommandHandler command_handler;
  std::function<Result<void>()> setup_hook;  // empty here: does nothing and succeeds
};

class Application final : public shell::ShellHost {
 public:
  // Starts the GUI runtime (GTK with the program name only), registers the core facilities,
  // the managed state and the channel facility, and initialises every plugin. Fatal on failure.
  Application(shell::ShellConfig config, AppParts parts, bridge::CommandAuthority authority,
              const std::function<const nlohmann::json*(std::string_view)>& plugin_settings);
  ~Application() override;

  // Enters the run loop on the calling thread and ends the process with the loop's exit code.
  [[noreturn]] void run();

  // ShellHost
  void evaluate_script(const std::string& webview_label, std::string script) override;
  std::vector<std::string> window_labels() override;
  std::vector<std::string> webview_labels() override;
  std::optional<shell::WindowState> window_state(std::string_view label) override;
  Result<void> window_command(std::string_view label, std::string_view command, const nlohmann::json& args) override;

  // For the engine tests: the web view of a label (transfer none), or nullptr.
  WebKitWebView* webview(std::string_view label) const;
  // Builds one window and its web view (the setup step does it for every window to create).
  Result<void> create_window(const shell::WindowOptions& options);
  void request_exit(int code);
  const std::shared_ptr<bridge::ChannelDataQueue>& channel_queue() const { return channel_queue_; }

 private:
  struct WindowRecord {
    GtkWindow* window = nullptr;  // owned by GTK; destroyed through gtk_widget_destroy
    GtkWidget* box = nullptr;
    std::string webview_label;
    int last_width = 0, last_height = 0, last_x = 0, last_y = 0;
  };
  struct WebViewRecord {
    WebKitWebView* view = nullptr;  // owned by its window's box
    std::string window_label;
    std::optional<std::string> context_key;
    std::string start_url;
  };
  struct ContextRecord {
    base::g_object_ptr<WebKitWebContext> context;
    std::set<std::string> webview_labels;
    std::set<std::string> schemes;
  };
  struct DragState;
  // What a signal handler of a window or web view gets: the application and the label.
  struct SignalBinding {
    Application* app;
    std::string label;
  };
  void connect_bound(gpointer instance, const char* signal, GCallback callback, const std::string& label);

  void setup();
  Result<WebKitWebContext*> context_for(const std::optional<std::string>& data_directory);
  Result<void> create_webview(const shell::WindowOptions& options, WindowRecord& window);
  RecoveryOptions recovery_options() const;
  void install_scripts(WebKitUserContentManager* manager, const std::string& label);
  void register_schemes(ContextRecord& record, const std::string& window_origin);
  void on_ipc_request(base::SchemeRequest request, SchemeCompletion done);
  void on_script_message(const std::string& label, const std::string& text);
  void emit_window_event(const std::string& window_label, std::string_view role, const nlohmann::json& payload);
  void on_close_requested(const std::string& label);
  void on_window_destroyed(const std::string& label);
  void connect_window_signals(const std::string& label, GtkWindow* window);
  void connect_webview_signals(const std::string& label, WebKitWebView* view, bool drag_drop);
  void apply_color_scheme(std::uint32_t scheme);
  void post_leave(const std::string& label);

  shell::ShellConfig config_;
  AppParts parts_;
  bridge::PluginStore plugins_;
  shell::EventRegistry events_;
  std::shared_ptr<bridge::ChannelDataQueue> channel_queue_;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  base::g_object_ptr<GtkApplication> gtk_app_;
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::map<std::string, WebViewRecord, std::less<>> webviews_;
  std::map<std::optional<std::string>, ContextRecord> contexts_;
  std::map<std::string, std::unique_ptr<DragState>> drags_;
  bool automation_ = false;
  bool first_context_ = true;
  bool running_ = false;
  int exit_code_ = 0;
  std::string theme_ = "light";
};

}  // namespace quendal::gtk
