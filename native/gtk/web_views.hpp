#pragma once
// The web views by label: each made in its window's box with its settings and the bridge's
// user scripts, and its signals wired: the page's own close, navigation decisions, page loads,
// the mouse's back and forward buttons (8 and 9), the script-message transport and the restore
// report of the page cache; the find bar, printing, recovery, the resubmit question and the file
// drags are attached to it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/plugin_store.hpp"
#include "gtk/file_drags.hpp"
#include "gtk/ipc_entry.hpp"
#include "gtk/recovery.hpp"
#include "gtk/web_contexts.hpp"
#include "shell/mouse_buttons.hpp"
#include "shell/window_options.hpp"

namespace quendal::gtk {

class WebViews {
 public:
  // Drops what the pages of a web view left behind elsewhere: event listeners, native
  // resources, parked replies.
  using ForgetPageState = std::function<void(const std::string& webview_label)>;

  // `plugin_schemes`: the schemes whose pages are local, besides the app scheme.
  WebViews(const shell::ShellConfig& config, const std::string& transport_script, bridge::PluginStore& plugins,
           std::vector<std::string> plugin_schemes, WebContexts& contexts, FileDrags& drags, IpcEntry& ipc,
           ForgetPageState forget_page_state)
      : config_(config),
        transport_script_(transport_script),
        plugins_(plugins),
        plugin_schemes_(std::move(plugin_schemes)),
        contexts_(contexts),
        drags_(drags),
        ipc_(ipc),
        forget_page_state_(std::move(forget_page_state)) {}
  WebViews(const WebViews&) = delete;
  WebViews& operator=(const WebViews&) = delete;

  // Makes the web view of `options` in `box` of `window`, under the window's label, and starts
  // loading its start URL.
  Result<void> create(const shell::WindowOptions& options, GtkWindow* window, GtkBox* box);
  // The window of `label` was destroyed, and its web view with it.
  void forget(const std::string& label);

  // Runs `script` in the web view of `label`, on the main thread; nothing when there is none.
  void evaluate_script(const std::string& label, std::string script);
  // The web view of a label (transfer none), or nullptr.
  WebKitWebView* view(std::string_view label) const;
  // The window of a web view's label, or nothing.
  std::optional<std::string> window_of(std::string_view label) const;
  // The first web view by label (transfer none), or nullptr.
  WebKitWebView* first() const;
  std::vector<std::string> labels() const;

 private:
  struct WebViewRecord {
    WebKitWebView* view = nullptr;  // owned by its window's box
    std::string window_label;
  };
  RecoveryOptions recovery_options(const shell::WindowOptions& options) const;
  void install_scripts(WebKitUserContentManager* manager, const std::string& label);
  void connect_signals(const std::string& label, WebKitWebView* view, WebKitUserContentManager* manager);
  void forward_script_message(const std::string& label, const std::string& text);

  static void on_webview_close(WebKitWebView* view, gpointer binding);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer binding);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer binding);
  static gboolean on_mouse_button(GtkWidget* widget, GdkEventButton* event, gpointer binding);
  static void on_script_message_received(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                         gpointer binding);
  static void on_page_restored(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer binding);

  const shell::ShellConfig& config_;
  const std::string& transport_script_;  // rendered once with the invoke key
  bridge::PluginStore& plugins_;
  std::vector<std::string> plugin_schemes_;
  WebContexts& contexts_;
  FileDrags& drags_;
  IpcEntry& ipc_;
  ForgetPageState forget_page_state_;
  std::map<std::string, WebViewRecord, std::less<>> views_;
  std::optional<shell::ClickCounter> history_clicks_;  // made on the first back or forward press
};

}  // namespace quendal::gtk
