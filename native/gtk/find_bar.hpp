#pragma once
// The find bar of a window: a GtkSearchBar below the web view with a search entry, previous and
// next buttons and the match count, over the engine's find controller. Typing searches (case
// insensitive, wrapping around), Enter and Shift+Enter go to the next and previous match, Escape
// closes the bar, clears the highlights and gives the keyboard focus back to the page. Tab and
// Shift+Tab move between the entry, the buttons and the close button; each is named for screen
// readers, and the count is read out as the entry's description. The widgets are made when
// the bar is first used, not with the window: a window that never searches never styles them.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "base/gobject.hpp"

namespace quendal::gtk {

class FindBar {
 public:
  // The bar goes into `box` (the window's, below `view`) once built.
  FindBar(WebKitWebView* view, GtkBox* box);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // The bar's widget (transfer none); null until the bar is first used.
  GtkWidget* widget() const { return bar_ ? GTK_WIDGET(bar_.get()) : nullptr; }

  // Shows the bar (searching again for the last text searched for) and puts the keyboard focus into the entry with
  // the text selected, so that typing replaces it.
  void open();
  void close();
  bool is_open() const;
  // The next or previous match; a closed bar opens first, showing the first match from the
  // current position.
  void next();
  void previous();

  std::string query() const;
  void set_query(const std::string& text);
  // The match count as shown ("3 matches"); empty while nothing is searched for.
  std::string match_text() const;

 private:
  // Makes, packs and shows the widgets the first time; later calls do nothing.
  void build();
  void step(bool backwards);
  // Shows the match count and announces it as the entry's description when it changed.
  void show_count(const std::string& text);
  void search();
  void forget_view();

  static void on_search_mode_changed(GtkSearchBar* bar, GParamSpec* property, gpointer self);
  static void on_search_changed(GtkSearchEntry* entry, gpointer self);
  static void on_stop_search(GtkSearchEntry* entry, gpointer self);
  static gboolean on_entry_key_press(GtkWidget* entry, GdkEventKey* event, gpointer self);
  static gboolean on_entry_button_press(GtkWidget* entry, GdkEventButton* event, gpointer self);
  static gboolean on_bar_key_press(GtkWidget* bar, GdkEventKey* event, gpointer self);
  static void on_previous_clicked(GtkButton* button, gpointer self);
  static void on_next_clicked(GtkButton* button, gpointer self);
  static void on_close_clicked(GtkButton* button, gpointer self);
  static void on_counted_matches(WebKitFindController* controller, guint count, gpointer self);
  static void on_view_destroyed(GtkWidget* view, gpointer self);

  WebKitWebView* view_;  // owned by its window; null once it is destroyed
  GtkBox* box_;          // the window's, which holds the bar's widgets once built
  base::g_object_ptr<WebKitFindController> controller_;
  base::g_object_ptr<GtkSearchBar> bar_;
  base::g_object_ptr<GtkEntry> entry_;
  base::g_object_ptr<GtkLabel> count_;
  base::g_object_ptr<GtkButton> previous_, next_, close_;
  std::string last_query_;
  // Set as the bar opens: the next character typed replaces the text, whatever the toolkit did
  // with the selection meanwhile (the search bar's own focus handling can drop it). A click in
  // the entry or any other key first leaves the text to the user.
  bool replace_on_typing_ = false;
};

}  // namespace quendal::gtk
