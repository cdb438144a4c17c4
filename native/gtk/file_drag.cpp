// File drags over a web view: the toolkit's drag signals feed the shell's FileDrag, whose steps
// become window events and toolkit calls here.
#include "gtk/application.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/holders.hpp"

namespace quendal::gtk {
namespace {

// The same type that gtk_target_list_add_uri_targets puts in the view's target list below, so a
// request for it matches what the view accepts.
constexpr const char* kUriList = "text/uri-list";

// File paths of a "text/uri-list" drag.
nlohmann::json paths_of(GtkSelectionData* data) {
  nlohmann::json paths = nlohmann::json::array();
  // Null when the selection holds no URI list: the loop then does not start and the result is an
  // empty array.
  const std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(gtk_selection_data_get_uris(data), g_strfreev);
  for (gchar** uri = uris.get(); uri && *uri; ++uri) {
    // A URI that names no local file gives null and is left out, so the array can be shorter than
    // the list. Percent escapes are decoded: %20 becomes a space.
    if (const base::g_string_ptr path(g_filename_from_uri(*uri, nullptr, nullptr)); path) paths.push_back(path.get());
  }
  return paths;
}

}  // namespace

void Application::connect_drag_signals(const std::string& label, WebKitWebView* view) {
  drags_[label] = shell::FileDrag{};
  const auto targets = target_list_ptr::adopt(gtk_target_list_new(nullptr, 0));
  gtk_target_list_add_uri_targets(targets.get(), 0);
  // Replaces the target list the view had, so URI lists become its only drop type. The widget
  // takes its own reference; the local one ends with this scope.
  gtk_drag_dest_set_target_list(GTK_WIDGET(view), targets.get());

  connect_bound(view, "drag-motion", G_CALLBACK(on_drag_motion), label);
  connect_bound(view, "drag-drop", G_CALLBACK(on_drag_drop), label);
  connect_bound(view, "drag-data-received", G_CALLBACK(on_drag_data_received), label);
  connect_bound(view, "drag-leave", G_CALLBACK(on_drag_leave), label);
}

// Carries out one step of the label's FileDrag. Paths requested here arrive in
// on_drag_data_received, which feeds them to the FileDrag and comes back with the next step.
void Application::apply_drag_step(const std::string& label, GtkWidget* widget, GdkDragContext* context, guint time,
                                  const shell::DragStep& step) {
  if (step.fetch_paths) gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  if (step.event) emit_window_event(label, step.event->role, step.event->payload);
  // Success without deletion: the source learns that the drop worked, but is not told to remove
  // its files as after a move.
  if (step.finish_drop) gtk_drag_finish(context, TRUE, FALSE, time);
  if (step.settle_later) {
    // GTK sends a leave right before a drop: the leave settles after the drop had its chance.
    post_to_main([this, label] { settle_leave(label); }, G_PRIORITY_LOW);
  }
}

void Application::settle_leave(const std::string& label) {
  // A lookup with find, since operator[] would create a new state for a label that has none by the
  // time this runs.
  const auto found = drags_.find(label);
  if (found == drags_.end()) return;
  const auto step = found->second.settle_leave();
  if (step.event) emit_window_event(label, step.event->role, step.event->payload);
}

gboolean Application::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                     gpointer binding) {
  const auto* b = static_cast<SignalBinding*>(binding);
  // GTK gives x and y in logical pixels, so the widget's scale factor goes along with them.
  const auto step = b->app->drags_[b->label].motion(x, y, gtk_widget_get_scale_factor(widget));
  b->app->apply_drag_step(b->label, widget, context, time, step);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean Application::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                   gpointer binding) {
  const auto* b = static_cast<SignalBinding*>(binding);
  const auto step = b->app->drags_[b->label].drop(x, y, gtk_widget_get_scale_factor(widget));
  b->app->apply_drag_step(b->label, widget, context, time, step);
  // TRUE claims the drop, which stays open at the source until a step with finish_drop ends it.
  return TRUE;
}

void Application::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                        GtkSelectionData* selection, guint, guint time, gpointer binding) {
  const auto* b = static_cast<SignalBinding*>(binding);
  // The widget class's own handler runs after this one; stopping the emission keeps the engine
  // from handling the same data.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const auto step = b->app->drags_[b->label].paths_received(paths_of(selection));
  b->app->apply_drag_step(b->label, widget, context, time, step);
}

void Application::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer binding) {
  const auto* b = static_cast<SignalBinding*>(binding);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  const auto step = b->app->drags_[b->label].leave();
  b->app->apply_drag_step(b->label, widget, context, time, step);
}

}  // namespace quendal::gtk
