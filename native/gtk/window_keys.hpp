#pragma once
// The keys a user expects in a web-app window: reload (F5, Ctrl+R), reload bypassing the cache
// (Shift+F5, Ctrl+Shift+R), history (Alt+Left, Alt+Right), find (Ctrl+F, F3, Shift+F3) and print
// (Ctrl+P). The page comes first: a key the page handles itself stays with the page. A page
// whose process the engine reports unresponsive cannot say what it did with a key: the window
// then acts on its keys itself and a bar offers to wait for the page or to reload it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>

#include "base/gobject.hpp"
#include "gtk/downloads.hpp"
#include "gtk/find_bar.hpp"
#include "gtk/print.hpp"
#include "gtk/window_bar.hpp"
#include "shell/hung_page.hpp"
#include "shell/window_keys.hpp"

namespace quendal::gtk {

class WindowKeys {
 public:
  // Gives `window` its keys for `view`, and its find bar the place in `box` below the view (the
  // bar's widgets are made when it is first opened). `printing` is the view's, `notices` the
  // window's download notice place; both are owned elsewhere (the place outlives the keys).
  WindowKeys(GtkWindow* window, GtkBox* box, WebKitWebView* view, std::weak_ptr<Printing> printing,
             const NoticePlace& notices);
  ~WindowKeys();
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

  FindBar& find_bar() { return find_bar_; }

  // Does what a window key does; `end_page_first` ends the page's process first, for a page
  // that is stuck and so cannot take the engine's request. A step back or forward that cannot
  // be made does nothing, and ends nothing.
  void perform(shell::WindowKeyAction action, bool end_page_first);
  // Whether the engine reports the page stuck: its script can see no key and no button.
  bool page_stuck() const { return hung_.stuck(); }

  // The window's "key-press-event" handler, connected after the window's own handling.
  static gboolean on_window_key_press(GtkWidget* window, GdkEventKey* event, gpointer self);
  // The same signal before the window hands the key to the focused widget: the keys of a stuck
  // page, which it cannot report.
  static gboolean on_window_key_press_first(GtkWidget* window, GdkEventKey* event, gpointer self);

 private:
  bool act(std::uint32_t keysym, shell::KeyModifiers held);
  void show_hung_bar();
  void print_later();
  // Moves the keyboard to the next (or previous) of the page and the bars below it.
  void focus_pane(bool backwards);

  static gboolean on_print_idle(gpointer self);
  static void on_view_destroyed(GtkWidget* view, gpointer self);
  static void on_page_key(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  static void on_responsive_changed(WebKitWebView* view, GParamSpec* property, gpointer self);

  GtkWindow* window_;
  WebKitWebView* view_;  // owned by the window; null once it is destroyed
  std::weak_ptr<Printing> printing_;  // the view's, owned by its record
  const NoticePlace& notices_;
  base::g_object_ptr<WebKitUserContentManager> content_;
  FindBar find_bar_;
  guint print_source_ = 0;
  shell::HungPage hung_;
  WindowBar hung_bar_;
};

}  // namespace quendal::gtk
