#pragma once
// The windows by label: each made from its WindowOptions with its web view, its signals turned
// into window events, the close request (held while a page listens for it) and the destruction,
// the state the window facility reads, the window commands, and the desktop's colour scheme.
// Each window's record owns the window's own objects: its keys (with the find bar) and the place
// of its download notice.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "gtk/downloads.hpp"
#include "gtk/facilities.hpp"
#include "gtk/file_drags.hpp"
#include "gtk/web_views.hpp"
#include "gtk/window_keys.hpp"
#include "shell/event_registry.hpp"
#include "shell/shell_host.hpp"
#include "shell/window_events.hpp"
#include "shell/window_options.hpp"

namespace quendal::gtk {

class Windows {
 public:
  Windows(const shell::ShellConfig& config, GtkApplication* application, WebViews& webviews,
          const shell::EventRegistry& events, std::function<void()> end_run)
      : config_(config),
        application_(application),
        webviews_(webviews),
        events_(events),
        end_run_(std::move(end_run)) {}
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // Builds one window, asks the desktop's colour scheme, shows the window and then makes its web
  // view in it; the colour-scheme question holds the main thread for at most its time-out.
  Result<void> create(const shell::WindowOptions& options);
  std::vector<std::string> labels() const;
  // The widgets of a window; all null when there is no such window.
  WindowParts parts(std::string_view label) const;
  std::optional<shell::WindowState> state(std::string_view label) const;
  Result<void> command(std::string_view label, bridge::WindowAction action, const nlohmann::json& args);
  // Where the download notice of `view`'s window shows, or null.
  std::shared_ptr<NoticePlace> notice_place_of(WebKitWebView* view) const;
  // The keys of the window of `label`, or nullptr.
  WindowKeys* keys(std::string_view label) const;
  // The desktop's colour scheme changed: the windows follow it, and each reports the new theme.
  void follow_color_scheme(std::uint32_t scheme);

 private:
  struct WindowRecord {
    GtkWindow* window = nullptr;  // owned by GTK; destroyed through gtk_widget_destroy
    GtkWidget* box = nullptr;
    std::string webview_label;
    shell::WindowGeometry reported;  // what the last configure report said
    // The window's own objects, made after its web view and freed before the web view's
    // widget goes (with the record, after the web view's record); the keys use the place.
    std::shared_ptr<NoticePlace> notices;  // downloads in flight hold weak references
    std::unique_ptr<WindowKeys> keys;
  };
  void apply_color_scheme(std::uint32_t scheme);
  void connect_signals(const std::string& label, GtkWindow* window);
  void close_requested(const std::string& label);
  void destroyed(const std::string& label);

  static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer binding);
  static void on_destroy(GtkWidget* widget, gpointer binding);
  static gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure* event, gpointer binding);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer binding);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer binding);
  static gboolean on_window_state_event(GtkWidget* widget, GdkEventWindowState* event, gpointer binding);
  static void on_scale_factor_changed(GtkWidget* widget, GParamSpec* property, gpointer binding);

  const shell::ShellConfig& config_;
  GtkApplication* application_;  // owned by the Application
  WebViews& webviews_;
  const shell::EventRegistry& events_;  // whether a page holds a close request
  std::function<void()> end_run_;  // the last window is gone
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::string theme_ = "light";
};

}  // namespace quendal::gtk
