#pragma once
// The web views by label: each made in its window's box with its settings and the bridge's
// user scripts, and its signals wired: the page's own close, navigation decisions, page loads,
// the mouse's back and forward buttons (8 and 9), the script-message transport and the restore
// report of the page cache. Each web view's record owns the objects the view carries (script
// dialogs, recovery, the resend question, sign-in, typed work, printing, site permissions); the
// window keys are the window's, handed in. It runs the scripts of replies and event deliveries.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/gobject.hpp"
#include "base/result.hpp"
#include "bridge/plugin_store.hpp"
#include "gtk/file_drags.hpp"
#include "gtk/ipc_entry.hpp"
#include "gtk/print.hpp"
#include "gtk/recovery.hpp"
#include "gtk/resubmit.hpp"
#include "gtk/script_dialogs.hpp"
#include "gtk/sign_in.hpp"
#include "gtk/site_permissions.hpp"
#include "gtk/typed_work.hpp"
#include "gtk/web_contexts.hpp"
#include "shell/event_registry.hpp"
#include "shell/mouse_buttons.hpp"
#include "shell/shell_host.hpp"
#include "shell/window_options.hpp"

namespace quendal::gtk {

class WindowKeys;

// The objects one web view carries, in the order they are made: the order in which their
// handlers see the view's signals. They are freed in the reverse order as the view's record
// goes, before the view's widget; each disconnects from the view as it goes, which the
// reference, freed last, keeps alive until then.
struct ViewObjects {
  base::g_object_ptr<WebKitWebView> view;
  // First: it watches every navigation decision, also those that a later hook answers itself.
  ViewObject<ScriptDialogs> script_dialogs;
  // Before the resend question, which keeps the navigations it asks about from later handlers:
  // recovery learns every navigation's method, a resent form's too.
  ViewObject<Recovery> recovery;
  ViewObject<ResubmitGuard> resubmit;  // after the navigation hooks: a refused one is never asked
  ViewObject<SignIn> sign_in;          // HTTP Basic and Digest, in a dialog of the window's own
  ViewObject<TypedWork> typed_work;    // what the user types comes back after a crash
  // Ctrl+P and the page's window.print(); an open print dialog holds a share of its own.
  std::shared_ptr<Printing> printing;
  ViewObject<SitePermissions> site_permissions;
  WindowKeys* keys = nullptr;  // the window's, owned by the windows part, which frees them later
};

class WebViews final : public shell::ScriptRunner {
 public:
  // Drops what the pages of a web view left behind elsewhere: event listeners, native
  // resources, parked replies.
  using ForgetPageState = std::function<void(const std::string& webview_label)>;

  // `plugin_schemes`: the schemes whose pages are local, besides the app scheme.
  // `events`: the pages' listeners, which window events are delivered to.
  WebViews(const shell::ShellConfig& config, const std::string& transport_script, bridge::PluginStore& plugins,
           std::vector<std::string> plugin_schemes, WebContexts& contexts, FileDrags& drags, IpcEntry& ipc,
           const shell::EventRegistry& events, ForgetPageState forget_page_state)
      : config_(config),
        transport_script_(transport_script),
        plugins_(plugins),
        plugin_schemes_(std::move(plugin_schemes)),
        contexts_(contexts),
        drags_(drags),
        ipc_(ipc),
        events_(events),
        forget_page_state_(std::move(forget_page_state)) {}
  WebViews(const WebViews&) = delete;
  WebViews& operator=(const WebViews&) = delete;

  // Makes the web view of `options` in `box` of `window`, under the window's label, with the
  // objects it carries; start() loads it.
  Result<void> create(const shell::WindowOptions& options, GtkWindow* window, GtkBox* box);
  // Hands the web view of `label` its window's keys and starts loading its start URL. The keys
  // are made after the view's own objects and before the first load, whose page their script
  // must reach.
  void start(const std::string& label, WindowKeys* keys);
  // The window of `label` is being destroyed, and its web view with it: the view's record, and
  // the objects it carries, go now.
  void forget(const std::string& label);

  // Runs `script` in the web view of `label`, on the main thread; nothing when there is none.
  void evaluate_script(const std::string& label, std::string script) override;
  // Delivers the window event `role` of the window `window_label` to the pages that listen.
  void emit_window_event(const std::string& window_label, std::string_view role, const nlohmann::json& payload);
  // The objects the web view of `label` carries, or nullptr.
  const ViewObjects* objects(std::string_view label) const;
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
    std::string start_url;
    bool focus = false;
    ViewObjects objects;
  };
  RecoveryOptions recovery_options(const shell::WindowOptions& options) const;
  void install_scripts(WebKitUserContentManager* manager, const std::string& label);
  void connect_signals(const std::string& label, WebKitWebView* view, WebKitUserContentManager* manager);
  void forward_script_message(const std::string& label, const std::string& text);
  // The keys of the window of `label`'s web view, or nullptr.
  WindowKeys* window_keys(std::string_view label) const;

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
  const shell::EventRegistry& events_;
  ForgetPageState forget_page_state_;
  std::map<std::string, WebViewRecord, std::less<>> views_;
  std::optional<shell::ClickCounter> history_clicks_;  // made on the first back or forward press
};

}  // namespace quendal::gtk
