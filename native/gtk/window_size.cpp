#include "gtk/window_size.hpp"

#include <gdk/gdkwayland.h>

#include <optional>

namespace quendal::gtk {
namespace {

// A new window is not placed yet: the window manager puts it where the user works, which is
// the primary monitor as far as anything tells before the window is shown.
GdkMonitor* likely_monitor(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// A client-side title bar is outside the inner size and needs room on the monitor too (it is
// shown before this is asked: a hidden widget measures nothing). The frame a window manager
// draws is not known before the window is shown.
shell::Size title_bar_size(GtkWindow* window) {
  GtkWidget* title_bar = gtk_window_get_titlebar(window);
  if (!title_bar) return {};
  int height = 0;
  gtk_widget_get_preferred_height(title_bar, nullptr, &height);
  return {0, height};
}

}  // namespace

shell::Size starting_window_size(GtkWindow* window, const shell::WindowOptions& options) {
  const shell::Size configured{static_cast<int>(options.width), static_cast<int>(options.height)};
  std::optional<shell::Size> minimum;
  if (options.min_width || options.min_height) {
    minimum = shell::Size{static_cast<int>(options.min_width.value_or(0)), static_cast<int>(options.min_height.value_or(0))};
  }
  std::optional<shell::Size> work_area;
  if (GdkMonitor* monitor = likely_monitor(window)) {
    // On Wayland the toolkit gives the whole monitor as the work area: the panels are unknown.
    std::optional<shell::Size> known;
    if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      known = shell::Size{area.width, area.height};
    }
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    work_area = shell::room_on_monitor({geometry.width, geometry.height}, known);
  }
  return shell::starting_size(configured, minimum, work_area, title_bar_size(window));
}

}  // namespace quendal::gtk
