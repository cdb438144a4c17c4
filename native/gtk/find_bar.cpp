#include "gtk/find_bar.hpp"

#include <utility>

#include "base/i18n.hpp"
#include "gtk/accessible.hpp"
#include "gtk/guard.hpp"
#include "gtk/key_modifiers.hpp"
#include "shell/window_keys.hpp"

namespace quendal::gtk {
namespace {

constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// An icon has no words: the tooltip says what the button does, and a screen reader reads the
// same words as its name.
GtkWidget* icon_button(const char* icon, const char* name) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, name);
  set_accessible_name(button, name);
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view, GtkBox* box)
    : view_(view),
      box_(box),
      controller_(base::g_object_ptr<WebKitFindController>::retain(webkit_web_view_get_find_controller(view))) {
  g_signal_connect(controller_.get(), "counted-matches", G_CALLBACK(on_counted_matches), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(on_view_destroyed), this);
}

void FindBar::build() {
  if (bar_) return;
  // The bar holds references of its own to its widgets, so that it can disconnect from them in
  // any order of destruction.
  bar_ = base::g_object_ptr<GtkSearchBar>::retain(GTK_SEARCH_BAR(gtk_search_bar_new()));
  entry_ = base::g_object_ptr<GtkEntry>::retain(GTK_ENTRY(gtk_search_entry_new()));
  count_ = base::g_object_ptr<GtkLabel>::retain(GTK_LABEL(gtk_label_new("")));
  const auto button = [](const char* icon, const char* name) {
    return base::g_object_ptr<GtkButton>::retain(GTK_BUTTON(icon_button(icon, name)));
  };
  previous_ = button("go-up-symbolic", base::i18n::tr("Previous match"));
  next_ = button("go-down-symbolic", base::i18n::tr("Next match"));
  // The search bar's own close button has no name a screen reader could read: this one has.
  close_ = button("window-close-symbolic", base::i18n::tr("Close the find bar"));
  gtk_button_set_relief(close_.get(), GTK_RELIEF_NONE);

  gtk_entry_set_width_chars(entry_.get(), 30);
  gtk_entry_set_placeholder_text(entry_.get(), base::i18n::tr("Find in page"));
  set_accessible_name(GTK_WIDGET(entry_.get()), base::i18n::tr("Find in page"));
  // The count describes the entry: a screen reader reads a changed description of the focused
  // entry out, so the count is heard while typing without leaving the entry.
  relate_accessibles(GTK_WIDGET(entry_.get()), GTK_WIDGET(count_.get()));
  gtk_widget_set_margin_start(GTK_WIDGET(count_.get()), 6);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(row), GTK_STYLE_CLASS_LINKED);
  gtk_box_pack_start(GTK_BOX(row), GTK_WIDGET(entry_.get()), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), GTK_WIDGET(previous_.get()), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), GTK_WIDGET(next_.get()), FALSE, FALSE, 0);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(count_.get()), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(close_.get()), FALSE, FALSE, 6);
  gtk_container_add(GTK_CONTAINER(bar_.get()), content);
  gtk_search_bar_connect_entry(bar_.get(), entry_.get());

  g_signal_connect(bar_.get(), "notify::search-mode-enabled", G_CALLBACK(on_search_mode_changed), this);
  g_signal_connect(entry_.get(), "search-changed", G_CALLBACK(on_search_changed), this);
  g_signal_connect(entry_.get(), "stop-search", G_CALLBACK(on_stop_search), this);
  g_signal_connect(entry_.get(), "key-press-event", G_CALLBACK(on_entry_key_press), this);
  g_signal_connect(entry_.get(), "button-press-event", G_CALLBACK(on_entry_button_press), this);
  g_signal_connect(bar_.get(), "key-press-event", G_CALLBACK(on_bar_key_press), this);
  g_signal_connect(previous_.get(), "clicked", G_CALLBACK(on_previous_clicked), this);
  g_signal_connect(next_.get(), "clicked", G_CALLBACK(on_next_clicked), this);
  g_signal_connect(close_.get(), "clicked", G_CALLBACK(on_close_clicked), this);

  // The bar is the box's first child packed at its end, the lowest, as if it had been packed
  // with the window: a download notice shown before it stays above it.
  int position = 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box_));
  for (GList* child = children; child; child = child->next, ++position) {
    GtkPackType pack = GTK_PACK_START;
    gtk_container_child_get(GTK_CONTAINER(box_), GTK_WIDGET(child->data), "pack-type", &pack, nullptr);
    if (pack == GTK_PACK_END) break;
  }
  g_list_free(children);
  gtk_box_pack_end(box_, GTK_WIDGET(bar_.get()), FALSE, FALSE, 0);
  gtk_box_reorder_child(box_, GTK_WIDGET(bar_.get()), position);
  gtk_widget_show_all(GTK_WIDGET(bar_.get()));
  if (!view_) gtk_widget_set_sensitive(GTK_WIDGET(bar_.get()), FALSE);
}

FindBar::~FindBar() {
  for (gpointer instance : {static_cast<gpointer>(bar_.get()), static_cast<gpointer>(entry_.get()),
                            static_cast<gpointer>(previous_.get()), static_cast<gpointer>(next_.get()),
                            static_cast<gpointer>(close_.get()),
                            static_cast<gpointer>(controller_.get())}) {
    if (instance) g_signal_handlers_disconnect_by_data(instance, this);
  }
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
}

void FindBar::open() {
  if (!view_) return;
  build();
  if (!is_open()) {
    // The entry takes the focus before its revealer has mapped it, and the rest of the key that
    // opened the bar (its release) goes to the focus: the entry must be realized for that.
    gtk_widget_realize(GTK_WIDGET(entry_.get()));
    gtk_search_bar_set_search_mode(bar_.get(), TRUE);
    // The search bar empties its entry when it closes; the last search comes back.
    if (query().empty() && !last_query_.empty()) set_query(last_query_);
  }
  // The kept text comes back selected, so that typing replaces it, as in a browser: a GtkEntry
  // selects its text when it takes the focus only where the desktop's setting says so.
  gtk_widget_grab_focus(GTK_WIDGET(entry_.get()));
  gtk_editable_select_region(GTK_EDITABLE(entry_.get()), 0, -1);
  replace_on_typing_ = true;
}

void FindBar::close() {
  if (bar_) gtk_search_bar_set_search_mode(bar_.get(), FALSE);
}

bool FindBar::is_open() const { return bar_ && gtk_search_bar_get_search_mode(bar_.get()); }

void FindBar::next() { step(false); }

void FindBar::previous() { step(true); }

void FindBar::step(bool backwards) {
  if (!view_) return;
  if (!is_open()) {
    open();
    return;
  }
  if (query().empty()) return;
  if (backwards) {
    webkit_find_controller_search_previous(controller_.get());
  } else {
    webkit_find_controller_search_next(controller_.get());
  }
}

std::string FindBar::query() const { return entry_ ? gtk_entry_get_text(entry_.get()) : ""; }

void FindBar::set_query(const std::string& text) {
  build();
  gtk_entry_set_text(entry_.get(), text.c_str());
}

std::string FindBar::match_text() const { return count_ ? gtk_label_get_text(count_.get()) : ""; }

// Searching highlights every match and selects the first one from the current position; the
// count comes separately, in "counted-matches".
void FindBar::search() {
  const std::string text = query();
  if (!view_ || text.empty() || !is_open()) {
    webkit_find_controller_search_finish(controller_.get());
    show_count("");
    return;
  }
  last_query_ = text;
  webkit_find_controller_search(controller_.get(), text.c_str(), kFindOptions, shell::kFindMatchLimit);
  webkit_find_controller_count_matches(controller_.get(), text.c_str(), kFindOptions, shell::kFindMatchLimit);
}

void FindBar::forget_view() {
  view_ = nullptr;
  if (bar_) gtk_widget_set_sensitive(GTK_WIDGET(bar_.get()), FALSE);
}

void FindBar::on_search_mode_changed(GtkSearchBar*, GParamSpec*, gpointer self) {
  guarded("FindBar::on_search_mode_changed", [&] {
    auto* bar = static_cast<FindBar*>(self);
    bar->search();
    if (!bar->is_open() && bar->view_) gtk_widget_grab_focus(GTK_WIDGET(bar->view_));
  });
}

void FindBar::on_search_changed(GtkSearchEntry*, gpointer self) {
  guarded("FindBar::on_search_changed", [&] {
    static_cast<FindBar*>(self)->search();
  });
}

void FindBar::on_stop_search(GtkSearchEntry*, gpointer self) {
  guarded("FindBar::on_stop_search", [&] {
    static_cast<FindBar*>(self)->close();
  });
}

gboolean FindBar::on_entry_button_press(GtkWidget*, GdkEventButton*, gpointer self) {
  return guarded("FindBar::on_entry_button_press", [&]() -> gboolean {
    static_cast<FindBar*>(self)->replace_on_typing_ = false;
    return GDK_EVENT_PROPAGATE;
  });
}

gboolean FindBar::on_entry_key_press(GtkWidget* entry, GdkEventKey* event, gpointer self) {
  return guarded("FindBar::on_entry_key_press", [&]() -> gboolean {
    auto* bar = static_cast<FindBar*>(self);
    if (std::exchange(bar->replace_on_typing_, false) &&
        shell::replaces_kept_find_text(gdk_keyval_to_unicode(event->keyval), key_modifiers(event->state))) {
      gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    }
    switch (shell::find_entry_key_action(event->keyval, key_modifiers(event->state))) {
      case shell::FindEntryKeyAction::next:
        bar->next();
        return GDK_EVENT_STOP;
      case shell::FindEntryKeyAction::previous:
        bar->previous();
        return GDK_EVENT_STOP;
      case shell::FindEntryKeyAction::none:
        break;
    }
    return GDK_EVENT_PROPAGATE;
  });
}

// A key on any control of the bar comes here after the control itself had it.
gboolean FindBar::on_bar_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  return guarded("FindBar::on_bar_key_press", [&]() -> gboolean {
    auto* bar = static_cast<FindBar*>(self);
    if (!shell::closes_find_bar(event->keyval, key_modifiers(event->state)) || !bar->is_open()) return GDK_EVENT_PROPAGATE;
    bar->close();
    return GDK_EVENT_STOP;
  });
}

void FindBar::on_previous_clicked(GtkButton*, gpointer self) {
  guarded("FindBar::on_previous_clicked", [&] {
    static_cast<FindBar*>(self)->previous();
  });
}

void FindBar::on_next_clicked(GtkButton*, gpointer self) {
  guarded("FindBar::on_next_clicked", [&] {
    static_cast<FindBar*>(self)->next();
  });
}

void FindBar::on_close_clicked(GtkButton*, gpointer self) {
  guarded("FindBar::on_close_clicked", [&] {
    static_cast<FindBar*>(self)->close();
  });
}

void FindBar::on_counted_matches(WebKitFindController*, guint count, gpointer self) {
  guarded("FindBar::on_counted_matches", [&] {
    auto* bar = static_cast<FindBar*>(self);
    // A count that arrives after the search was cleared or the bar closed is stale.
    if (!bar->is_open() || bar->query().empty()) return;
    bar->show_count(shell::find_match_text(count));
  });
}

void FindBar::show_count(const std::string& text) {
  if (!count_ || text == match_text()) return;
  gtk_label_set_text(count_.get(), text.c_str());
  set_accessible_description(GTK_WIDGET(entry_.get()), text.c_str());
}

void FindBar::on_view_destroyed(GtkWidget*, gpointer self) {
  guarded("FindBar::on_view_destroyed", [&] {
    static_cast<FindBar*>(self)->forget_view();
  });
}

}  // namespace quendal::gtk
