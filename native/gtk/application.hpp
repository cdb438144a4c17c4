#pragma once
// The running application over GTK 3 and WebKitGTK: the composition root. It starts the GUI
// runtime, builds the plugin store, the core facilities and the dispatcher, owns the parts that
// do the work, runs the loop, and answers the shell host's questions (the core plugins') by
// asking those parts. The parts, in the order they are made:
//   ipc_entry.hpp     a page's call into the dispatcher, from the ipc scheme or a script message
//   web_contexts.hpp  the web contexts: data directories, the pinned certificate, automation,
//                     the schemes registered on each, each context's downloads
//   file_drags.hpp    drags over a web view: file drags the window's, all others the engine's
//   web_views.hpp     the web views: settings, user scripts, navigation, loads, buttons 8/9,
//                     script messages; each view's record owns the objects the view carries
//                     (script dialogs, recovery, the resend question, sign-in, typed work,
//                     printing, site permissions); it runs scripts and delivers window events
//   windows.hpp       the windows: creation, window signals, close and destroy, state, commands;
//                     each window's record owns its keys (with the find bar) and its download
//                     notice's place
// A part holds references to the parts made before it and reaches a later one through a callback
// given here; none holds the application. Each gets the narrow interface it uses: the web views
// are the shell::ScriptRunner of replies and event deliveries, the core facilities get the window
// command and the window lookup as functions. See HACKING.md, "Per-view and per-window objects".
// Decisions live in portable units of native/shell and native/bridge; native/gtk holds signal
// wiring and engine calls. Every signal handler in native/gtk is a named static member
// `on_<signal>` of the class whose state it serves (see HACKING.md).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.hpp"
#include "bridge/channel.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/plugin_store.hpp"
#include "gtk/facilities.hpp"
#include "gtk/file_drags.hpp"
#include "gtk/ipc_entry.hpp"
#include "gtk/web_contexts.hpp"
#include "gtk/web_views.hpp"
#include "gtk/windows.hpp"
#include "shell/event_registry.hpp"
#include "shell/shell_host.hpp"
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
  Result<void> window_command(std::string_view label, bridge::WindowAction action, const nlohmann::json& args) override;

  // For the engine tests: the web view of a label (transfer none), or nullptr.
  WebKitWebView* webview(std::string_view label) const;
  // The widgets of a window, for the core facilities' glue.
  WindowParts window_parts(std::string_view label) const;
  // Builds one window and its web view (the setup step does it for every window to create).
  Result<void> create_window(const shell::WindowOptions& options);
  void request_exit(int code);
  const std::shared_ptr<bridge::ChannelDataQueue>& channel_queue() const { return channel_queue_; }
  NativeFacilities& facilities() { return *facilities_; }
  // For the engine tests: the parts that own the per-view and per-window objects.
  const WebViews& webviews() const { return *webviews_; }
  const Windows& windows() const { return *windows_; }

 private:
  void setup();
  void forget_page_state(const std::string& webview_label);

  shell::ShellConfig config_;
  AppParts parts_;
  bridge::PluginStore plugins_;
  shell::EventRegistry events_;
  std::shared_ptr<bridge::ChannelDataQueue> channel_queue_;
  std::unique_ptr<NativeFacilities> facilities_;  // images, menus, monitors; resources per web view
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::vector<bridge::UriSchemeProtocol> plugin_schemes_;  // registered on every web context
  base::g_object_ptr<GtkApplication> gtk_app_;
  // The parts, made in this order once the dispatcher exists. A part holds references to those
  // made before it only; it reaches a later one through a callback of the application.
  std::unique_ptr<IpcEntry> ipc_;
  std::unique_ptr<WebContexts> contexts_;
  std::unique_ptr<FileDrags> drags_;
  std::unique_ptr<WebViews> webviews_;
  std::unique_ptr<Windows> windows_;
  bool running_ = false;
  int exit_code_ = 0;
};

}  // namespace quendal::gtk
