#include "gtk/downloads.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "base/gobject.hpp"
#include "base/i18n.hpp"
#include "base/task_runtime.hpp"
#include "gtk/accessible.hpp"
#include "gtk/main_thread.hpp"
#include "opener/launch.hpp"
#include "opener/reveal.hpp"
#include "shell/downloads.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kPathKey = "quendal-download-path";
constexpr const char* kFailedKey = "quendal-download-failed";
constexpr const char* kNoticeKey = "quendal-download-notice";

enum NoticeResponse { kOpen = 1, kReveal = 2 };

// What a notice's buttons act on.
struct NoticeTarget {
  std::string path;
  base::g_object_ptr<GtkLabel> label;
};

std::string name_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs an action of the notice on the task runtime; its outcome is shown on the notice itself
// when it failed. The label always goes back to the main thread with the outcome: the task's
// reference may be the label's last one, and a widget is only ever freed on the main thread.
void run_action(base::g_object_ptr<GtkLabel> label, std::function<Result<void>()> action) {
  base::spawn_task([label = std::move(label), action = std::move(action)]() mutable {
    auto done = action();
    post_to_main([label = std::move(label), done = std::move(done)] {
      if (!done) gtk_label_set_text(label.get(), done.error().c_str());
    });
  });
}

void on_notice_response(GtkInfoBar* bar, gint response, gpointer data) {
  const auto* target = static_cast<NoticeTarget*>(data);
  if (response == kOpen) {
    run_action(target->label, [path = target->path] {
      return opener::launch(path, std::nullopt, opener::LaunchEnvironment::current());
    });
  } else if (response == kReveal) {
    run_action(target->label, [path = target->path] { return opener::reveal_items_in_dir({path}); });
  } else {
    // Closed by its button or by Escape (the info bar's own "close" key): the keyboard goes
    // back to the page when it was on the notice, rather than to nowhere.
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(bar));
    GtkWidget* focus = GTK_IS_WINDOW(window) ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
    const bool had_focus = focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(bar));
    GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(bar));
    gtk_widget_destroy(GTK_WIDGET(bar));
    if (had_focus && box && GTK_IS_CONTAINER(box)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(box));
      for (GList* child = children; child; child = child->next) {
        if (WEBKIT_IS_WEB_VIEW(child->data)) gtk_widget_grab_focus(GTK_WIDGET(child->data));
      }
      g_list_free(children);
    }
  }
}

void on_notice_destroyed(GtkWidget* bar, gpointer box) {
  if (g_object_get_data(G_OBJECT(box), kNoticeKey) == bar) g_object_set_data(G_OBJECT(box), kNoticeKey, nullptr);
}

// The info bar's close button shows only an icon and has no name a screen reader could read.
// GTK 3 packs it beside the action area, as the one button there.
void name_close_button(GtkInfoBar* bar) {
  GtkWidget* actions = gtk_info_bar_get_action_area(bar);
  GtkWidget* row = actions ? gtk_widget_get_parent(actions) : nullptr;
  if (!row || !GTK_IS_CONTAINER(row)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(row));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_BUTTON(child->data)) set_accessible_name(GTK_WIDGET(child->data), base::i18n::tr("Close the notice"));
  }
  g_list_free(children);
}

// One notice per window: a newer download's notice replaces the older one.
void show_notice(WebKitDownload* download, const std::string& text, const std::string& path, bool finished) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* box = view ? gtk_widget_get_parent(GTK_WIDGET(view)) : nullptr;
  if (!box || !GTK_IS_BOX(box)) return;
  if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), kNoticeKey))) gtk_widget_destroy(old);

  GtkWidget* bar = gtk_info_bar_new();
  gtk_widget_set_name(bar, "download-notice");
  // Announced as it appears, without taking the keyboard from the page: a screen reader reads a
  // notification's text out; F6 from the page reaches its buttons.
  set_accessible_role(bar, ATK_ROLE_NOTIFICATION);
  set_accessible_name(bar, text.c_str());
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), finished ? GTK_MESSAGE_INFO : GTK_MESSAGE_WARNING);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  name_close_button(GTK_INFO_BAR(bar));
  if (finished) {
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), base::i18n::tr("Open"), kOpen);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), base::i18n::tr("Show in folder"), kReveal);
  }
  auto* target = new NoticeTarget{path, base::g_object_ptr<GtkLabel>::retain(GTK_LABEL(label))};
  g_signal_connect_data(bar, "response", G_CALLBACK(on_notice_response), target,
                        +[](gpointer data, GClosure*) { delete static_cast<NoticeTarget*>(data); }, GConnectFlags(0));
  g_signal_connect(bar, "destroy", G_CALLBACK(on_notice_destroyed), box);
  g_object_set_data(G_OBJECT(box), kNoticeKey, bar);
  gtk_box_pack_end(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
}

const std::string* path_of(WebKitDownload* download) {
  return static_cast<const std::string*>(g_object_get_data(G_OBJECT(download), kPathKey));
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  const std::string name = shell::safe_download_name(suggested ? suggested : "");
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string directory =
      shell::download_directory(configured ? std::optional<std::string>(configured) : std::nullopt, g_get_home_dir());
  auto reserved = shell::reserve_download_file(directory, name);
  if (!reserved) {
    g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
    show_notice(download, shell::download_failed_text(name, reserved.error()), "", false);
    webkit_download_cancel(download);
    return TRUE;
  }
  const base::g_string_ptr uri(g_filename_to_uri(reserved->c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  g_object_set_data_full(G_OBJECT(download), kPathKey, new std::string(*reserved),
                         +[](gpointer data) { delete static_cast<std::string*>(data); });
  // The empty file at this path was just created for this download alone: overwriting it is
  // what keeps every other file untouched.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;  // already reported
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  const std::string* path = path_of(download);
  const std::string name = path ? name_of(*path) : std::string("the file");
  show_notice(download, shell::download_failed_text(name, error && error->message ? error->message : "unknown error"),
              "", false);
}

void on_download_finished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
  const std::string* path = path_of(download);
  if (!path) return;
  show_notice(download, shell::download_finished_text(name_of(*path)), *path, true);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

}  // namespace

void watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

GtkWidget* download_notice_of(GtkWidget* box) {
  return box ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), kNoticeKey)) : nullptr;
}

}  // namespace quendal::gtk
