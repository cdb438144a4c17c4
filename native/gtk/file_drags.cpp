#include "gtk/file_drags.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/overloaded.hpp"
#include "gtk/bound.hpp"
#include "gtk/guard.hpp"
#include "gtk/main_thread.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kUriList = "text/uri-list";

using base::overloaded;

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string(kUriList); }

bool offers_uri_list(GdkDragContext* context) {
  return g_list_find(gdk_drag_context_list_targets(context), uri_list_atom()) != nullptr;
}

// The source is a widget of this process inside the view's own window.
bool from_window_of(GtkWidget* view, GdkDragContext* context) {
  GtkWidget* source = gtk_drag_get_source_widget(context);
  return source && gtk_widget_get_toplevel(source) == gtk_widget_get_toplevel(view);
}

shell::DragId id_of(GdkDragContext* context) { return reinterpret_cast<shell::DragId>(context); }

std::vector<std::string> uris_of(GtkSelectionData* data) {
  std::vector<std::string> list;
  if (gtk_selection_data_get_target(data) != uri_list_atom()) return list;
  const std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(gtk_selection_data_get_uris(data), g_strfreev);
  for (gchar** uri = uris.get(); uri && *uri; ++uri) list.emplace_back(*uri);
  return list;
}

}  // namespace

void FileDrags::attach(const std::string& label, WebKitWebView* view) {
  // The engine's drop targets stay as they are: its own list already holds the uri-list.
  sessions_[label] = shell::DragSession{};
  connect_bound(view, "drag-motion", G_CALLBACK(on_drag_motion), this, label);
  connect_bound(view, "drag-drop", G_CALLBACK(on_drag_drop), this, label);
  connect_bound(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this, label);
  connect_bound(view, "drag-leave", G_CALLBACK(on_drag_leave), this, label);
}

void FileDrags::forget(const std::string& label) { sessions_.erase(label); }

bool FileDrags::handle(const std::string& label, GtkWidget* widget, GdkDragContext* context,
                       const shell::DragEvent& event) {
  const auto session = sessions_.find(label);
  if (session == sessions_.end()) return true;
  bool to_engine = false;
  for (const auto& action : session->second.on(event)) {
    std::visit(overloaded{
                   [&](const shell::LetEngineHandle&) { to_engine = true; },
                   [&](const shell::ReplayToEngine& replay) {
                     // The engine's own handler, called directly: the signal is not emitted again.
                     GTK_WIDGET_GET_CLASS(widget)->drag_motion(widget, context, replay.x, replay.y, replay.time);
                   },
                   [&](const shell::AskForUris& ask) { gtk_drag_get_data(widget, context, uri_list_atom(), ask.time); },
                   [&](const shell::AnswerMotion& answer) {
                     gdk_drag_status(context, answer.accept ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0),
                                     answer.time);
                   },
                   [&](const shell::FinishDrop& finish) { gtk_drag_finish(context, finish.done, FALSE, finish.time); },
                   [&](const shell::SettleLeaveLater&) {
                     // After the drop that the toolkit sends right after its leave, if one comes.
                     post_to_main(
                         [this, label] {
                           guarded("a drag's leave", [&] {
                             handle(label, nullptr, nullptr, shell::DragLeaveSettled{});
                           });
                         },
                         G_PRIORITY_LOW);
                   },
                   [&](const shell::EmitWindowEvent& emit) { emit_(label, emit.event.role, emit.event.payload); },
               },
               action);
  }
  return to_engine;
}

gboolean FileDrags::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                   gpointer binding) {
  return guarded("a drag's motion", [&]() -> gboolean {
    const auto& b = bound<FileDrags>(binding);
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
    const shell::DragMotion motion{id_of(context),
                                   x,
                                   y,
                                   static_cast<std::uint32_t>(time),
                                   gtk_widget_get_scale_factor(widget),
                                   offers_uri_list(context),
                                   from_window_of(widget, context),
                                   b.part->may_listen_(b.label, uri ? uri : "")};
    return !b.part->handle(b.label, widget, context, motion);
  }, TRUE);
}

gboolean FileDrags::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer binding) {
  return guarded("a drop", [&]() -> gboolean {
    const auto& b = bound<FileDrags>(binding);
    const shell::DragDrop drop{id_of(context), x, y, static_cast<std::uint32_t>(time), gtk_widget_get_scale_factor(widget)};
    return !b.part->handle(b.label, widget, context, drop);
  }, TRUE);
}

void FileDrags::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                      GtkSelectionData* selection, guint, guint, gpointer binding) {
  guarded("a drag's data", [&] {
    const auto& b = bound<FileDrags>(binding);
    if (!b.part->handle(b.label, widget, context, shell::DragDataReceived{id_of(context), uris_of(selection)})) {
      g_signal_stop_emission_by_name(widget, "drag-data-received");
    }
  });
}

void FileDrags::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer binding) {
  guarded("a drag's leave", [&] {
    const auto& b = bound<FileDrags>(binding);
    if (!b.part->handle(b.label, widget, context, shell::DragLeave{id_of(context)})) {
      g_signal_stop_emission_by_name(widget, "drag-leave");
    }
  });
}

}  // namespace quendal::gtk
