#pragma once
// The windowing primitives of the core facilities over GTK 3, gdk-pixbuf and WebKitGTK
// (images.cpp, monitors.cpp, menus.cpp), and the per-web-view state those facilities keep.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>

#include "base/gobject.hpp"
#include "base/result.hpp"
#include "bridge/window_actions.hpp"
#include "shell/core_plugins.hpp"
#include "shell/menu_model.hpp"
#include "shell/native_host.hpp"

namespace quendal::gtk {

// The widgets of one window (transfer none; all null when there is no such window).
struct WindowParts {
  GtkWindow* window = nullptr;
  GtkBox* box = nullptr;  // the window's vertical box, which holds the web view
  WebKitWebView* view = nullptr;
};

class NativeFacilities final : public shell::NativeHost {
 public:
  using WindowLookup = std::function<WindowParts(std::string_view label)>;
  // A window action on the window of a label: a menu item's predefined role (close, minimize, …).
  using WindowCommand =
      std::function<Result<void>(std::string_view label, bridge::WindowAction action, const nlohmann::json& args)>;

  NativeFacilities(WindowCommand window_command, WindowLookup lookup, std::function<void()> quit)
      : window_command_(std::move(window_command)), lookup_(std::move(lookup)), quit_(std::move(quit)) {}
  ~NativeFacilities() override;

  shell::CoreState& state() { return state_; }
  // The web view went away or replaced its document.
  void forget_webview(std::string_view label) { state_.forget_webview(label); }

  // NativeHost
  Result<shell::Image> decode_image(std::span<const std::uint8_t> bytes, const shell::DecodeBudget& budget) override;
  void post_to_main(std::function<void()> work) override;
  std::vector<shell::Monitor> monitors() override;
  std::optional<shell::Monitor> primary_monitor() override;
  std::optional<shell::Monitor> window_monitor(std::string_view window_label) override;
  std::optional<shell::Point> cursor_position() override;
  std::optional<shell::Rect> webview_bounds(std::string_view webview_label) override;
  Result<void> toggle_devtools(std::string_view webview_label) override;
  Result<void> set_window_menu(std::string_view window_label, shell::MenuNodePtr menu) override;
  shell::MenuNodePtr window_menu(std::string_view window_label) override;
  void menu_changed(const shell::MenuChange& change) override;
  Result<void> popup_menu(std::string_view window_label, shell::MenuNodePtr menu,
                          std::optional<shell::PopupAt> at) override;

  // For the engine tests: the menu bar widget of a window (transfer none), or nullptr.
  GtkWidget* menu_bar(std::string_view window_label) const;
  // The popup menu last opened over a window (transfer none), or nullptr.
  GtkWidget* popup(std::string_view window_label) const;

  // The menus' signal handlers, connected where menus.cpp draws the widgets; the user data
  // binds this object, the window's label and, for an item, its node.
  static void on_item_activate(GtkMenuItem* item, gpointer binding);
  static void on_bar_destroy(GtkWidget* bar, gpointer binding);
  static void on_popup_destroy(GtkWidget* menu, gpointer binding);
  // A widget that draws a menu node went: its drawing is forgotten (the data is this object).
  static void on_drawing_destroy(GtkWidget* widget, gpointer facilities);

 private:
  struct MenuBar {
    shell::MenuNodePtr menu;
    GtkWidget* bar = nullptr;  // owned by the window's box
    GtkWindow* window = nullptr;
    base::g_object_ptr<GtkAccelGroup> accelerators;
  };
  void fill_menu_bar(const std::string& label, MenuBar& record, GtkBox* box);
  void apply(const shell::MenuDrawings::Step& step);
  void perform(const shell::MenuNode& node, const std::string& window_label);
  // An item's widget was activated (click, keyboard or accelerator).
  void activate_item(const shell::MenuNodePtr& node, const std::string& window_label);
  void forget_menu_bar(const std::string& window_label, GtkWidget* bar);
  void forget_popup(const std::string& window_label, GtkWidget* menu);

  WindowCommand window_command_;
  WindowLookup lookup_;
  std::function<void()> quit_;
  shell::CoreState state_;
  std::map<std::string, MenuBar, std::less<>> menu_bars_;
  std::map<std::string, GtkWidget*, std::less<>> popups_;  // owned by their attach widget
  std::map<std::string, bool, std::less<>> inspectors_open_;
  shell::MenuDrawings drawings_;
  shell::IconCache icons_;
  // Set while the glue itself sets a check mark, whose "activate" is then no user's pick.
  bool syncing_checks_ = false;
};

// A pixbuf holding a copy of the image's pixels.
base::g_object_ptr<GdkPixbuf> pixbuf_of(const shell::Image& image);

// For the engine tests only: the limits of every decode from now on (the program keeps
// shell::DecoderLimits' own).
void set_image_decoder_limits_for_tests(const shell::DecoderLimits& limits);

}  // namespace quendal::gtk
