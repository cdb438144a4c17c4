#include "gtk/file_drags.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/gobject.hpp"
#include "base/os.hpp"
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

// A dropped path opened without following a link, with what it is; the descriptor is kept so
// that the bytes read are those of the file looked at.
struct OpenedFile {
  shell::DroppedFile facts;
  base::UniqueFd fd;
  std::int64_t modified_ms = 0;
};

OpenedFile open_dropped(const std::string& path) {
  OpenedFile file{{path, shell::DroppedFile::Kind::unreadable, 0}, base::UniqueFd(), 0};
  // Non-blocking: a named pipe is not waited on; it is no regular file and is never read.
  file.fd = base::UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.fd) {
    // A link is no file of the drop (O_NOFOLLOW refuses it with ELOOP).
    if (errno == ELOOP) file.facts.kind = shell::DroppedFile::Kind::not_regular;
    return file;
  }
  struct stat status {};
  if (::fstat(file.fd.get(), &status) != 0) return file;
  file.facts.kind = S_ISREG(status.st_mode) ? shell::DroppedFile::Kind::regular : shell::DroppedFile::Kind::not_regular;
  file.facts.size = static_cast<std::uint64_t>(status.st_size);
  file.modified_ms = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
  return file;
}

std::string mime_type_of(const std::string& name, const std::string& bytes) {
  const base::g_string_ptr content_type(
      g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr));
  if (!content_type) return {};
  const base::g_string_ptr mime(g_content_type_get_mime_type(content_type.get()));
  return mime ? mime.get() : "";
}

}  // namespace

void FileDrags::give_files(const std::string& label, WebKitWebView* view, const std::vector<std::string>& paths) {
  std::vector<OpenedFile> opened;
  std::vector<shell::DroppedFile> facts;
  for (const auto& path : paths) {
    opened.push_back(open_dropped(path));
    facts.push_back(opened.back().facts);
  }
  auto plan = shell::plan_dropped_files(facts);
  std::vector<shell::FileForPage> files;
  for (const auto index : plan.given) {
    auto& file = opened[index];
    std::string bytes(file.facts.size, '\0');
    const auto read = base::read_full(file.fd.get(), std::as_writable_bytes(std::span(bytes)));
    const std::string name = shell::dropped_file_name(file.facts.path);
    if (read.error != 0) {
      // A read that fails (an I/O error) is told like any file the page does not get.
      plan.refused.push_back(shell::refused_file_line({file.facts.path, shell::DroppedFile::Kind::unreadable, 0}));
      continue;
    }
    bytes.resize(read.bytes);  // a file that shrank since it was looked at gives what it holds
    const base::g_string_ptr base64(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    files.push_back({name, mime_type_of(name, bytes), file.modified_ms, base64.get()});
  }
  if (!files.empty()) {
    const std::string script = shell::render_dropped_files_script(files);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        shell::kDroppedFilesWorld, nullptr, nullptr, nullptr, nullptr);
    // After the engine's drop, which this signal's next handler sends to the page: the web
    // process runs them in the order they are sent.
    auto keep = base::g_object_ptr<WebKitWebView>::retain(view);
    post_to_main([keep] {
      guarded("a drop's files", [&] {
        const std::string disarm = shell::render_dropped_files_disarm_script();
        webkit_web_view_evaluate_javascript(keep.get(), disarm.c_str(), static_cast<gssize>(disarm.size()),
                                            shell::kDroppedFilesWorld, nullptr, nullptr, nullptr, nullptr);
      });
    });
  }
  if (plan.refused.empty()) return;
  auto& bar = bars_[label];
  if (!bar) bar = std::make_unique<WindowBar>(view, "dropped-files-bar");
  std::string text;
  for (const auto& line : plan.refused) text += (text.empty() ? "" : "\n") + line;
  WindowBar* shown = bar.get();
  bar->show(text, {{shell::dropped_files_dismiss_label(), 0}}, GTK_MESSAGE_WARNING, [shown](int) { shown->hide(); });
}

void FileDrags::attach(const std::string& label, WebKitWebView* view) {
  // The engine's drop targets stay as they are: its own list already holds the uri-list.
  sessions_[label] = shell::DragSession{};
  connect_bound(view, "drag-motion", G_CALLBACK(on_drag_motion), this, label);
  connect_bound(view, "drag-drop", G_CALLBACK(on_drag_drop), this, label);
  connect_bound(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this, label);
  connect_bound(view, "drag-leave", G_CALLBACK(on_drag_leave), this, label);
}

void FileDrags::forget(const std::string& label) {
  sessions_.erase(label);
  bars_.erase(label);
}

bool FileDrags::handle(const std::string& label, GtkWidget* widget, GdkDragContext* context,
                       const shell::DragEvent& event) {
  const auto session = sessions_.find(label);
  if (session == sessions_.end()) return true;
  bool to_engine = false;
  for (const auto& action : session->second.on(event)) {
    std::visit(overloaded{
                   [&](const shell::LetEngineHandle&) { to_engine = true; },
                   [&](const shell::ReplayToEngine& replay) {
                     // The engine's handler is a handler of the signal (run after this glue's; the
                     // view's class has none), so the signal is emitted again with the glue's own
                     // handler blocked: the replay reaches the engine and never this session.
                     const auto ours = reinterpret_cast<gpointer>(&FileDrags::on_drag_motion);
                     g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, ours, nullptr);
                     gboolean handled = FALSE;
                     g_signal_emit_by_name(widget, "drag-motion", context, replay.x, replay.y, replay.time, &handled);
                     g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, ours, nullptr);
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
                   [&](const shell::GiveFilesToPage& give) { give_files(label, WEBKIT_WEB_VIEW(widget), give.paths); },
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
