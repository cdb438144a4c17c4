#pragma once
// The running application over GTK 3 and WebKitGTK: the GTK application, windows and web views
// by label, the web-context store, the core facilities, the invoke transports and the run loop.
//
// The class is split by what it wires, one source file each:
//   application.cpp  start-up, single-instance exit, the run loop, the shell host's lookups
//   contexts.cpp     web contexts, certificate pinning, automation, the app and ipc schemes
//   webview.cpp      web views: settings, user scripts, navigation, loads, buttons 8/9, script messages
//   file_drag.cpp    drags over a web view: file drags the window's, all others the engine's
//   window.cpp       windows: creation, window signals, close and destroy, state, commands
// Decisions live in portable units of native/shell and native/bridge; these files hold signal
// wiring and engine calls. Every signal handler is a named static member below.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/gobject.hpp"
#include "bridge/channel.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/plugin_store.hpp"
#include "gtk/facilities.hpp"
#include "gtk/recovery.hpp"
#include "gtk/scheme.hpp"
#include "shell/drag_route.hpp"
#include "shell/event_registry.hpp"
#include "shell/file_drag.hpp"
#include "shell/mouse_buttons.hpp"
#include "shell/shell_host.hpp"
#include "shell/window_events.hpp"
#include "shell/window_options.hpp"

namespace quendal::gtk {

// Everything collected before the application is built.
struct AppParts {
  std::string invoke_key;
  std::string transport_script;  // rendered once with the key, reused for every web view
  bridge::PluginList plugins;
  bridge::CommandHandler command_handler;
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
  // The widgets of a window, for the core facilities' glue.
  WindowParts window_parts(std::string_view label) const;
  // Builds one window and its web view (the setup step does it for every window to create).
  Result<void> create_window(const shell::WindowOptions& options);
  void request_exit(int code);
  const std::shared_ptr<bridge::ChannelDataQueue>& channel_queue() const { return channel_queue_; }
  NativeFacilities& facilities() { return *facilities_; }

 private:
  struct WindowRecord {
    GtkWindow* window = nullptr;  // owned by GTK; destroyed through gtk_widget_destroy
    GtkWidget* box = nullptr;
    std::string webview_label;
    shell::WindowGeometry reported;  // what the last configure report said
  };
  struct WebViewRecord {
    WebKitWebView* view = nullptr;  // owned by its window's box
    std::string window_label;
  };
  struct ContextRecord {
    base::g_object_ptr<WebKitWebContext> context;
    std::set<std::string> schemes;
  };
  // What a signal handler of a window or web view gets: the application and the label.
  struct SignalBinding {
    Application* app;
    std::string label;
  };
  void connect_bound(gpointer instance, const char* signal, GCallback callback, const std::string& label);

  // application.cpp
  void setup();
  void apply_color_scheme(std::uint32_t scheme);
  void on_portal_color_scheme(std::uint32_t scheme);
  void emit_window_event(const std::string& window_label, std::string_view role, const nlohmann::json& payload);

  // contexts.cpp
  Result<WebKitWebContext*> context_for(const std::optional<std::string>& data_directory);
  Result<GTlsCertificate*> pinned_certificate();  // nullptr when none is pinned
  void allow_automation(WebKitWebContext* context);
  void register_schemes(ContextRecord& record, const std::string& window_origin);
  void on_ipc_request(base::SchemeRequest request, SchemeCompletion done);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession* session, gpointer self);

  // webview.cpp
  Result<void> create_webview(const shell::WindowOptions& options, WindowRecord& window);
  RecoveryOptions recovery_options(const shell::WindowOptions& options) const;
  void install_scripts(WebKitUserContentManager* manager, const std::string& label);
  void connect_webview_signals(const std::string& label, WebKitWebView* view, WebKitUserContentManager* manager);
  void on_script_message(const std::string& label, const std::string& text);
  static void on_webview_close(WebKitWebView* view, gpointer binding);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer binding);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer binding);
  static gboolean on_mouse_button(GtkWidget* widget, GdkEventButton* event, gpointer binding);
  static void on_script_message_received(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                         gpointer binding);

  // file_drag.cpp
  void connect_drag_signals(const std::string& label, WebKitWebView* view);
  void apply_drag_step(const std::string& label, GtkWidget* widget, GdkDragContext* context, guint time,
                       const shell::DragStep& step);
  void settle_leave(const std::string& label);
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer binding);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer binding);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* selection, guint info, guint time, gpointer binding);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer binding);

  // window.cpp
  void connect_window_signals(const std::string& label, GtkWindow* window);
  void on_close_requested(const std::string& label);
  void on_window_destroyed(const std::string& label);
  void forget_page_state(const std::string& webview_label);
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer binding);
  static void on_destroy(GtkWidget* widget, gpointer binding);
  static gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure* event, gpointer binding);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer binding);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer binding);
  static gboolean on_window_state_event(GtkWidget* widget, GdkEventWindowState* event, gpointer binding);
  static void on_scale_factor_changed(GtkWidget* widget, GParamSpec* property, gpointer binding);

  shell::ShellConfig config_;
  AppParts parts_;
  bridge::PluginStore plugins_;
  shell::EventRegistry events_;
  std::shared_ptr<bridge::ChannelDataQueue> channel_queue_;
  std::unique_ptr<NativeFacilities> facilities_;  // images, menus, monitors; resources per web view
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::vector<bridge::UriSchemeProtocol> plugin_schemes_;  // registered on every web context
  base::g_object_ptr<GtkApplication> gtk_app_;
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::map<std::string, WebViewRecord, std::less<>> webviews_;
  std::map<std::optional<std::string>, ContextRecord> contexts_;
  base::g_object_ptr<GTlsCertificate> pinned_certificate_;  // parsed once, on first use
  std::map<std::string, shell::FileDrag, std::less<>> drags_;
  std::map<std::string, shell::DragRoute, std::less<>> drag_routes_;  // whose each drag is, by web view
  std::optional<shell::ClickCounter> history_clicks_;  // made on the first back or forward press
  bool automation_ = false;
  bool first_context_ = true;
  bool running_ = false;
  int exit_code_ = 0;
  std::string theme_ = "light";
};

}  // namespace quendal::gtk
