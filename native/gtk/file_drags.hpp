#pragma once
// Drags over the web views: each toolkit drag signal becomes an event of the view's
// shell::DragSession, and the session's actions become toolkit and engine calls here. A signal
// the session leaves to the engine goes on to the web view's own handler, which runs after these.
// Files a drop gives the page (shell::GiveFilesToPage) are read here and handed to the page by
// the drop scripts; those the page does not get are told in a bar above it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/window_bar.hpp"
#include "shell/drag_session.hpp"

namespace quendal::gtk {

// Emits a window event (its role and payload) on the window of a label.
using EmitWindowEvent =
    std::function<void(const std::string& window_label, std::string_view role, const nlohmann::json& payload)>;
// Whether the page at `page_uri` in the web view `label` may listen to the window's events.
using PageMayListen = std::function<bool(const std::string& label, std::string_view page_uri)>;

class FileDrags {
 public:
  FileDrags(EmitWindowEvent emit, PageMayListen may_listen) : emit_(std::move(emit)), may_listen_(std::move(may_listen)) {}
  FileDrags(const FileDrags&) = delete;
  FileDrags& operator=(const FileDrags&) = delete;

  // Takes the drags over `view` of the web view `label`, for as long as the view lives.
  void attach(const std::string& label, WebKitWebView* view);
  // The web view of `label` is gone.
  void forget(const std::string& label);

 private:
  // Hands `event` to the session of `label` and carries out its actions; returns whether the
  // signal at hand goes on to the engine.
  bool handle(const std::string& label, GtkWidget* widget, GdkDragContext* context, const shell::DragEvent& event);
  // Reads the files at `paths` that the page may get and has the drop scripts give them to the
  // page of `view` in the drop the engine performs next; tells the others in the bar.
  void give_files(const std::string& label, WebKitWebView* view, const std::vector<std::string>& paths);

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer binding);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer binding);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* selection, guint info, guint time, gpointer binding);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer binding);

  EmitWindowEvent emit_;
  PageMayListen may_listen_;
  std::map<std::string, shell::DragSession, std::less<>> sessions_;
  // The bar of files a drop did not give, per view; made at the first such drop.
  std::map<std::string, std::unique_ptr<WindowBar>, std::less<>> bars_;
};

}  // namespace quendal::gtk
