/*
 * Keeps at most one info bar at the top of a web view's box, with a message and buttons. show()
 * updates the bar in place when the buttons match, and otherwise takes it down through hide() and
 * builds a new one; a click goes from on_response() to the callback last given to show(). GTK owns
 * the widgets, so the destroy handlers null the raw pointers, and show(), set_text() and hide()
 * test those before they use them.
 */
#include "gtk/window_bar.hpp"

#include "gtk/accessible.hpp"
#include "gtk/guard.hpp"

namespace quendal::gtk {
namespace {

// Order counts: the same buttons in another order are a different set, and the bar is rebuilt.
bool same_buttons(const std::vector<BarButton>& a, const std::vector<BarButton>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].label != b[i].label || a[i].response != b[i].response) return false;
  }
  return true;
}

}  // namespace

WindowBar::WindowBar(WebKitWebView* view, std::string name) : view_(view), name_(std::move(name)) {
  g_signal_connect(view_, "destroy", G_CALLBACK(on_view_destroyed), this);
}

WindowBar::~WindowBar() {
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  hide();
}

void WindowBar::show(const std::string& text, const std::vector<BarButton>& buttons, GtkMessageType type,
                     OnResponse respond) {
  // The callback is replaced even when the bar stays, so buttons already on screen act for the
  // newest caller.
  on_response_ = std::move(respond);
  if (bar_ && same_buttons(buttons, buttons_)) {
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), type);
    set_text(text);
    return;
  }
  hide();
  GtkWidget* box = view_ ? gtk_widget_get_parent(GTK_WIDGET(view_)) : nullptr;
  if (!box || !GTK_IS_BOX(box)) return;
  bar_ = gtk_info_bar_new();
  gtk_widget_set_name(bar_, name_.c_str());
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), type);
  label_ = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label_), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
  for (const auto& button : buttons) gtk_info_bar_add_button(GTK_INFO_BAR(bar_), button.label.c_str(), button.response);
  buttons_ = buttons;
  text_ = text;
  set_accessible_role(bar_, ATK_ROLE_NOTIFICATION);
  set_accessible_name(bar_, text.c_str());
  g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
  g_signal_connect(bar_, "destroy", G_CALLBACK(on_bar_destroyed), this);
  gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), bar_, 0);  // above the page, as a browser's bars are
  gtk_widget_show_all(bar_);
}

void WindowBar::set_text(const std::string& text) {
  if (!bar_ || text == text_) return;
  text_ = text;
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  set_accessible_name(bar_, text.c_str());
}

void WindowBar::hide() {
  if (!bar_) return;
  GtkWidget* bar = bar_;
  GtkWidget* window = gtk_widget_get_toplevel(bar);
  GtkWidget* focus = GTK_IS_WINDOW(window) ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
  // Read before the bar is destroyed, because GTK drops the focus together with the button that
  // held it.
  const bool had_focus = focus && gtk_widget_is_ancestor(focus, bar);
  // Disconnecting first keeps on_bar_destroyed() from running for a bar that this object removes
  // itself.
  g_signal_handlers_disconnect_by_data(bar, this);
  bar_ = nullptr;
  label_ = nullptr;
  buttons_.clear();
  text_.clear();
  gtk_widget_destroy(bar);
  if (had_focus && view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WindowBar::on_response(GtkInfoBar*, gint response, gpointer self) {
  auto* bar = static_cast<WindowBar*>(self);
  guarded("a bar's button", [&] {
    // The callback may hide the bar, or replace it: it runs on a copy.
    if (auto callback = bar->on_response_) callback(response);
  });
}

// Runs when the bar goes with its box: with bar_ null, hide() and the destructor leave the dead
// widget alone.
void WindowBar::on_bar_destroyed(GtkWidget*, gpointer self) {
  guarded("WindowBar::on_bar_destroyed", [&] {
    auto* bar = static_cast<WindowBar*>(self);
    bar->bar_ = nullptr;
    bar->label_ = nullptr;
    bar->buttons_.clear();
    bar->text_.clear();
  });
}

void WindowBar::on_view_destroyed(GtkWidget*, gpointer self) {
  guarded("WindowBar::on_view_destroyed", [&] {
    auto* bar = static_cast<WindowBar*>(self);
    bar->view_ = nullptr;
  });
}

}  // namespace quendal::gtk
