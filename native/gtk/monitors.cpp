// Monitors, the pointer and the web view's geometry from GDK, in physical pixels.

#include "gtk/facilities.hpp"

namespace quendal::gtk {
namespace {

// GDK reports logical pixels, so position and size are both multiplied by the monitor's
// whole-number scale: at scale 2, {100, 50, 800, 600} becomes {200, 100, 1600, 1200}.
shell::Rect physical(const GdkRectangle& r, int scale) {
  return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

shell::Monitor monitor_of(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK returns null for an unknown model, and a std::string must not be built from null.
  return {model ? model : "", physical(geometry, scale), physical(work_area, scale), static_cast<double>(scale)};
}

GdkDisplay* display() { return gdk_display_get_default(); }

}  // namespace

std::vector<shell::Monitor> NativeFacilities::monitors() {
  std::vector<shell::Monitor> all;
  // Without a default display the list is empty, which callers cannot tell from a display with no
  // monitors.
  if (!display()) return all;
  for (int i = 0, n = gdk_display_get_n_monitors(display()); i < n; ++i) {
    all.push_back(monitor_of(gdk_display_get_monitor(display(), i)));
  }
  return all;
}

std::optional<shell::Monitor> NativeFacilities::primary_monitor() {
  if (!display()) return std::nullopt;
  // A display without a primary output (X servers with no RandR primary, such as Xvfb) treats its
  // first monitor as primary.
  GdkMonitor* primary = gdk_display_get_primary_monitor(display());
  if (!primary && gdk_display_get_n_monitors(display()) > 0) primary = gdk_display_get_monitor(display(), 0);
  if (!primary) return std::nullopt;
  return monitor_of(primary);
}

std::optional<shell::Monitor> NativeFacilities::window_monitor(std::string_view window_label) {
  const auto parts = lookup_(window_label);
  if (!parts.window) return std::nullopt;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(parts.window));
  // A widget has no GdkWindow until it is realized, so there is no place on screen to look up yet
  // and the primary monitor stands in.
  if (!window) return primary_monitor();
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(parts.window)), window);
  if (!monitor) return std::nullopt;
  return monitor_of(monitor);
}

std::optional<shell::Point> NativeFacilities::cursor_position() {
  if (!display()) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display(), x, y);
  // The scale comes from the monitor under the pointer, which puts the point in the same pixels as
  // physical(): (300, 200) on a scale 2 monitor becomes (600, 400).
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return shell::Point{static_cast<double>(x * scale), static_cast<double>(y * scale)};
}

// The origin is relative to the toplevel widget, not the screen; a view that is its own toplevel
// keeps 0, 0.
std::optional<shell::Rect> NativeFacilities::webview_bounds(std::string_view webview_label) {
  const auto parts = lookup_(webview_label);
  if (!parts.view) return std::nullopt;
  GtkWidget* view = GTK_WIDGET(parts.view);
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  int x = 0, y = 0;
  if (toplevel && toplevel != view) gtk_widget_translate_coordinates(view, toplevel, 0, 0, &x, &y);
  GtkAllocation allocation;
  // Only the size is taken from the allocation, because its x and y need not be relative to the
  // toplevel.
  gtk_widget_get_allocation(view, &allocation);
  const int scale = gtk_widget_get_scale_factor(view);
  return shell::Rect{x * scale, y * scale, allocation.width * scale, allocation.height * scale};
}

Result<void> NativeFacilities::toggle_devtools(std::string_view webview_label) {
  const auto parts = lookup_(webview_label);
  if (!parts.view) return Failure{"webview not found"};
  // With developer extras off this succeeds without doing anything, and records no state for the
  // label.
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(parts.view))) return {};
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(parts.view);
  // A label seen for the first time is inserted as false, so its first toggle shows the inspector
  // and the next one closes it.
  auto& open = inspectors_open_[std::string(webview_label)];
  if (open) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  open = !open;
  return {};
}

}  // namespace quendal::gtk
