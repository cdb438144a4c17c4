/*
 * Sorts each drag over a web view by owner, then drives the window's own drags through a state
 * machine. A motion first asks the label's DragRoute: a page drag passes on to the engine, a
 * window drag goes to the label's FileDrag, and an undecided one is held while its URIs are
 * fetched. Their arrival settles the owner, and the held motion is emitted again to reach it. The
 * steps FileDrag returns are carried out in apply_step, which may request data or queue a settling
 * leave and so lead back here. Both maps are keyed by web view label and are filled and erased
 * together.
 */
#include "gtk/file_drags.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gtk/bound.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/holders.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kUriList = "text/uri-list";

bool offers_uri_list(GdkDragContext* context) {
  // Atoms are interned, so comparing pointers is enough to find the type. The list belongs to the
  // context and is not freed here.
  return g_list_find(gdk_drag_context_list_targets(context), gdk_atom_intern_static_string(kUriList)) != nullptr;
}

// The address serves only as a number to tell drags apart; it holds no reference to the context.
std::uintptr_t id_of(GdkDragContext* context) { return reinterpret_cast<std::uintptr_t>(context); }

// Keeps the URIs as they came, including those that name no local file, because the route decides
// the owner from them; paths_of would drop such entries.
std::vector<std::string> uris_of(GtkSelectionData* data) {
  std::vector<std::string> list;
  const std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(gtk_selection_data_get_uris(data), g_strfreev);
  for (gchar** uri = uris.get(); uri && *uri; ++uri) list.emplace_back(*uri);
  return list;
}

// A motion held while the drag was undecided goes through the signal again, now to its owner:
// to the handler here for a file drag, past it to the engine for any other.
void replay_motion(GtkWidget* widget, GdkDragContext* context, const shell::HeldMotion& motion) {
  // The signal returns a boolean, so the emission needs a place to store it; the result is not
  // used. The handlers have run by the time the emission returns.
  gboolean handled = FALSE;
  g_signal_emit_by_name(widget, "drag-motion", context, motion.x, motion.y, motion.time, &handled);
}

// File paths of a "text/uri-list" drag.
nlohmann::json paths_of(GtkSelectionData* data) {
  nlohmann::json paths = nlohmann::json::array();
  const std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(gtk_selection_data_get_uris(data), g_strfreev);
  for (gchar** uri = uris.get(); uri && *uri; ++uri) {
    if (const base::g_string_ptr path(g_filename_from_uri(*uri, nullptr, nullptr)); path) paths.push_back(path.get());
  }
  return paths;
}

}  // namespace

void FileDrags::attach(const std::string& label, WebKitWebView* view) {
  // The engine's drop targets stay as they are: its own list already holds the uri-list.
  drags_[label] = shell::FileDrag{};
  routes_[label] = shell::DragRoute{};

  connect_bound(view, "drag-motion", G_CALLBACK(on_drag_motion), this, label);
  connect_bound(view, "drag-drop", G_CALLBACK(on_drag_drop), this, label);
  connect_bound(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this, label);
  connect_bound(view, "drag-leave", G_CALLBACK(on_drag_leave), this, label);
}

void FileDrags::forget(const std::string& label) {
  // Without this entry, a leave still queued for the label finds nothing in settle_leave and emits
  // no event.
  drags_.erase(label);
  routes_.erase(label);
}

void FileDrags::apply_step(const std::string& label, GtkWidget* widget, GdkDragContext* context, guint time,
                           const shell::DragStep& step) {
  if (step.fetch_paths) gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  if (step.event) emit_(label, step.event->role, step.event->payload);
  if (step.finish_drop) {
    gtk_drag_finish(context, TRUE, FALSE, time);
    // The route is released only once the drop is finished: until then, on_drag_data_received
    // needs it to recognise the paths as the window's.
    routes_[label].window_drag_ended();
  }
  if (step.settle_later) {
    // GTK sends a leave right before a drop: the leave settles after the drop had its chance.
    post_to_main([this, label] { settle_leave(label); }, G_PRIORITY_LOW);
  }
}

void FileDrags::settle_leave(const std::string& label) {
  const auto found = drags_.find(label);
  if (found == drags_.end()) return;
  const auto step = found->second.settle_leave();
  // No event means there is nothing to report, and the route keeps its owner. After a leave that
  // came just before a drop, the paths may still be on their way and need that owner.
  if (!step.event) return;
  routes_[label].window_drag_ended();
  emit_(label, step.event->role, step.event->payload);
}

gboolean FileDrags::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                   gpointer binding) {
  const auto& b = bound<FileDrags>(binding);
  const auto turn = b.part->routes_[b.label].motion(id_of(context), offers_uri_list(context),
                                                    {x, y, static_cast<std::uint32_t>(time)});
  // FALSE lets the emission go on to the engine's handler, with no status set here.
  if (turn.owner == shell::DragOwner::page) return FALSE;
  if (turn.owner == shell::DragOwner::undecided) {
    // The answer comes to on_drag_data_received while the route is still undecided, which is how
    // it is told apart from the paths of a drop.
    if (turn.ask_for_uris) gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
    // No action yet: the source then never drops before the drag's owner is known.
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  const auto step = b.part->drags_[b.label].motion(x, y, gtk_widget_get_scale_factor(widget));
  b.part->apply_step(b.label, widget, context, time, step);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean FileDrags::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer binding) {
  const auto& b = bound<FileDrags>(binding);
  const auto owner = b.part->routes_[b.label].drop(id_of(context));
  if (owner == shell::DragOwner::page) return FALSE;
  if (owner == shell::DragOwner::undecided) {
    // A drop with no known owner is ended as failed, without deletion, so the source does not wait
    // for an answer.
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  const auto step = b.part->drags_[b.label].drop(x, y, gtk_widget_get_scale_factor(widget));
  b.part->apply_step(b.label, widget, context, time, step);
  return TRUE;
}

void FileDrags::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                      GtkSelectionData* selection, guint, guint time, gpointer binding) {
  const auto& b = bound<FileDrags>(binding);
  // The reference stays good across the replay below, which looks up the same map entry again:
  // std::map does not move its elements.
  auto& route = b.part->routes_[b.label];
  const auto owner = route.owner_of(id_of(context));
  // Data the engine asked for itself: the emission goes on, so its handler receives it.
  if (owner == shell::DragOwner::page) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (owner == shell::DragOwner::undecided) {
    // The owner must be settled before the replay, because the replayed motion runs on_drag_motion
    // again at once and asks the same route.
    if (const auto decided = route.uris_received(id_of(context), uris_of(selection)); decided.replay) {
      replay_motion(widget, context, *decided.replay);
    }
    return;
  }
  const auto step = b.part->drags_[b.label].paths_received(paths_of(selection));
  b.part->apply_step(b.label, widget, context, time, step);
}

void FileDrags::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer binding) {
  const auto& b = bound<FileDrags>(binding);
  const auto owner = b.part->routes_[b.label].leave(id_of(context));
  if (owner == shell::DragOwner::page) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // The window got no event for an undecided drag, so there is no leave to report; the engine did
  // not see its motions either.
  if (owner == shell::DragOwner::undecided) return;
  const auto step = b.part->drags_[b.label].leave();
  b.part->apply_step(b.label, widget, context, time, step);
}

}  // namespace quendal::gtk
