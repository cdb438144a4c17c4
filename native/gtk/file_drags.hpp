#pragma once
// Drags over the web views. The shell's DragRoute says whose each drag is: a drag of files is
// the window's, and the toolkit's drag signals feed the shell's FileDrag, whose steps become
// window events and toolkit calls here; every other drag is left to the engine's own handlers,
// which run after these when a handler here lets the signal go on.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/drag_route.hpp"
#include "shell/file_drag.hpp"

namespace quendal::gtk {

// Emits a window event (its role and payload) on the window of a label.
using EmitWindowEvent =
    std::function<void(const std::string& window_label, std::string_view role, const nlohmann::json& payload)>;

class FileDrags {
 public:
  explicit FileDrags(EmitWindowEvent emit) : emit_(std::move(emit)) {}
  FileDrags(const FileDrags&) = delete;
  FileDrags& operator=(const FileDrags&) = delete;

  // Takes the file drags over `view` of the web view `label`, for as long as the view lives.
  void attach(const std::string& label, WebKitWebView* view);
  // The web view of `label` is gone.
  void forget(const std::string& label);

 private:
  void apply_step(const std::string& label, GtkWidget* widget, GdkDragContext* context, guint time,
                  const shell::DragStep& step);
  void settle_leave(const std::string& label);

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer binding);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer binding);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* selection, guint info, guint time, gpointer binding);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer binding);

  EmitWindowEvent emit_;
  std::map<std::string, shell::FileDrag, std::less<>> drags_;
  std::map<std::string, shell::DragRoute, std::less<>> routes_;  // whose each drag is, by web view
};

}  // namespace quendal::gtk
