#include "gtk/downloads.hpp"

#include <gtk/gtk.h>

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/gobject.hpp"
#include "base/i18n.hpp"
#include "base/task_runtime.hpp"
#include "gtk/accessible.hpp"
#include "gtk/main_thread.hpp"
#include "opener/launch.hpp"
#include "opener/reveal.hpp"
#include "shell/downloads.hpp"
#include "shell/engine_processes.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kNoticeKey = "quendal-download-notice";

// One download's machine and the label of its notice, shared by the download's signal
// handlers, its notice's buttons and the notice's work in flight: the notice outlives the
// download object. Released on the main thread only (it may hold the label's last reference).
// The handlers of the download's and its notice's signals are its static members.
struct Tracked {
  shell::DownloadNotice machine;
  base::g_object_ptr<GtkLabel> label;

  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer);
  static gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer tracked);
  static void on_download_failed(WebKitDownload* download, GError* error, gpointer tracked);
  static void on_download_finished(WebKitDownload* download, gpointer tracked);
  static void on_notice_response(GtkInfoBar* bar, gint response, gpointer tracked);
  static void on_notice_destroyed(GtkWidget* bar, gpointer box);
};
using TrackedPtr = std::shared_ptr<Tracked>;

// Where the actions of one event land: the download (only for its own signals) and the notice
// (only for its buttons).
struct Target {
  WebKitDownload* download = nullptr;
  GtkWidget* bar = nullptr;
};

void perform(const TrackedPtr& tracked, const std::vector<shell::DownloadAction>& actions, Target target);

void deliver(const TrackedPtr& tracked, const shell::DownloadEvent& event, Target target) {
  perform(tracked, tracked->machine.on(event), target);
}

// The GTK response id of each choice; the close button answers GTK_RESPONSE_CLOSE.
gint response_of(shell::NoticeChoice choice) { return 1 + static_cast<gint>(choice); }

shell::NoticeChoice choice_of(gint response) {
  for (const auto choice : {shell::NoticeChoice::Open, shell::NoticeChoice::ShowInFolder}) {
    if (response == response_of(choice)) return choice;
  }
  return shell::NoticeChoice::Close;
}

static_assert(static_cast<int>(shell::EngineDownloadError::Network) == WEBKIT_DOWNLOAD_ERROR_NETWORK);
static_assert(static_cast<int>(shell::EngineDownloadError::CancelledByUser) == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
static_assert(static_cast<int>(shell::EngineDownloadError::Destination) == WEBKIT_DOWNLOAD_ERROR_DESTINATION);

shell::DownloadFault fault_of(const GError* error) {
  const bool engine_error = error && error->domain == WEBKIT_DOWNLOAD_ERROR;
  return shell::download_fault_of(engine_error ? std::optional<int>(error->code) : std::nullopt);
}

void Tracked::on_notice_response(GtkInfoBar* bar, gint response, gpointer data) {
  deliver(*static_cast<TrackedPtr*>(data), shell::NoticeChosen{choice_of(response)}, Target{nullptr, GTK_WIDGET(bar)});
}

void Tracked::on_notice_destroyed(GtkWidget* bar, gpointer box) {
  if (g_object_get_data(G_OBJECT(box), kNoticeKey) == bar) g_object_set_data(G_OBJECT(box), kNoticeKey, nullptr);
}

void delete_tracked(gpointer data, GClosure*) { delete static_cast<TrackedPtr*>(data); }

// Each handler holds its own share of the download's machine, released when it is disconnected.
void connect_tracked(gpointer instance, const char* signal, GCallback handler, const TrackedPtr& tracked) {
  g_signal_connect_data(instance, signal, handler, new TrackedPtr(tracked), delete_tracked, GConnectFlags(0));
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

// Closing the notice while the keyboard is on it gives the keyboard back to the page rather than
// to nowhere.
void close_notice(GtkWidget* bar) {
  GtkWidget* window = gtk_widget_get_toplevel(bar);
  GtkWidget* focus = GTK_IS_WINDOW(window) ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
  const bool had_focus = focus && gtk_widget_is_ancestor(focus, bar);
  GtkWidget* box = gtk_widget_get_parent(bar);
  gtk_widget_destroy(bar);
  if (!had_focus || !box || !GTK_IS_CONTAINER(box)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* child = children; child; child = child->next) {
    if (WEBKIT_IS_WEB_VIEW(child->data)) gtk_widget_grab_focus(GTK_WIDGET(child->data));
  }
  g_list_free(children);
}

// One notice per window: a newer download's notice replaces the older one.
void show_notice(const TrackedPtr& tracked, WebKitDownload* download, const shell::ShowNotice& notice) {
  WebKitWebView* view = download ? webkit_download_get_web_view(download) : nullptr;
  GtkWidget* box = view ? gtk_widget_get_parent(GTK_WIDGET(view)) : nullptr;
  if (!box || !GTK_IS_BOX(box)) return;
  if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), kNoticeKey))) gtk_widget_destroy(old);

  GtkWidget* bar = gtk_info_bar_new();
  gtk_widget_set_name(bar, "download-notice");
  // Announced as it appears, without taking the keyboard from the page: a screen reader reads a
  // notification's text out; F6 from the page reaches its buttons.
  set_accessible_role(bar, ATK_ROLE_NOTIFICATION);
  set_accessible_name(bar, notice.text.c_str());
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), notice.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  GtkWidget* label = gtk_label_new(notice.text.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  name_close_button(GTK_INFO_BAR(bar));
  for (const auto& button : notice.buttons) {
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), button.label.c_str(), response_of(button.choice));
  }
  tracked->label = base::g_object_ptr<GtkLabel>::retain(GTK_LABEL(label));
  connect_tracked(bar, "response", G_CALLBACK(Tracked::on_notice_response), tracked);
  g_signal_connect(bar, "destroy", G_CALLBACK(Tracked::on_notice_destroyed), box);
  g_object_set_data(G_OBJECT(box), kNoticeKey, bar);
  gtk_box_pack_end(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
}

Result<void> run_step(shell::NoticeStep step, const std::string& path) {
  if (step == shell::NoticeStep::RevealFile) return opener::reveal_items_in_dir({path});
  return opener::launch(path, std::nullopt, opener::LaunchEnvironment::current());
}

// Launches and D-Bus calls block, so they run on the task runtime; the outcome, and with it the
// machine's share, goes back to the main thread.
void start_step(TrackedPtr tracked, const shell::RunStep& step) {
  base::spawn_task([tracked = std::move(tracked), step]() mutable {
    auto done = run_step(step.step, step.path);
    post_to_main([tracked = std::move(tracked), ended = shell::StepEnded{step.step, done.ok(),
                                                                         done ? std::string() : done.error()}] {
      deliver(tracked, ended, Target{});
    });
  });
}

void save_to(const TrackedPtr& tracked, WebKitDownload* download, const std::string& path) {
  base::g_error_holder error;
  const base::g_string_ptr uri(g_filename_to_uri(path.c_str(), nullptr, error.out()));
  if (!uri) {
    deliver(tracked, shell::DestinationRefused{error ? error.message() : "no file URI for the path"}, Target{download});
    return;
  }
  // The empty file at this path was just created for this download alone: overwriting it is
  // what keeps every other file untouched.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
}

void perform(const TrackedPtr& tracked, const std::vector<shell::DownloadAction>& actions, Target target) {
  for (const auto& action : actions) {
    if (const auto* save = std::get_if<shell::SaveTo>(&action)) {
      save_to(tracked, target.download, save->path);
    } else if (std::holds_alternative<shell::CancelDownload>(action)) {
      webkit_download_cancel(target.download);
    } else if (const auto* remove = std::get_if<shell::RemoveUnfinished>(&action)) {
      shell::remove_unfinished_download(remove->path);
    } else if (const auto* notice = std::get_if<shell::ShowNotice>(&action)) {
      show_notice(tracked, target.download, *notice);
    } else if (const auto* text = std::get_if<shell::SetNoticeText>(&action)) {
      if (tracked->label) {
        gtk_label_set_text(tracked->label.get(), text->text.c_str());
        // The notice's name is its words: a screen reader hears the change.
        if (GtkWidget* bar = gtk_widget_get_ancestor(GTK_WIDGET(tracked->label.get()), GTK_TYPE_INFO_BAR)) {
          set_accessible_name(bar, text->text.c_str());
        }
      }
    } else if (std::holds_alternative<shell::CloseNotice>(action)) {
      if (target.bar) close_notice(target.bar);
    } else if (const auto* step = std::get_if<shell::RunStep>(&action)) {
      start_step(tracked, *step);
    } else if (const auto* report = std::get_if<shell::ReportLine>(&action)) {
      std::fputs(report->line.c_str(), stderr);
    }
  }
}

// Downloads in flight, so that the end of the engine's network process can be told to each:
// the engine reports it to none of them (WebKitGTK 2.50), and they would wait for ever beside
// their empty and partial files. Main thread only.
class InFlight {
 public:
  // Never destroyed: what it holds are GTK and engine objects, which are not freed after the
  // main loop has gone.
  static InFlight& get() {
    static auto* downloads = new InFlight;
    return *downloads;
  }

  // Held weakly: a download that goes without "finished" leaves the list as it goes.
  void add(WebKitDownload* download, const TrackedPtr& tracked) {
    if (downloads_.emplace(download, tracked).second) g_object_weak_ref(G_OBJECT(download), on_download_gone, this);
  }
  void remove(WebKitDownload* download) {
    if (downloads_.erase(download) > 0) g_object_weak_unref(G_OBJECT(download), on_download_gone, this);
  }

  // Watches the network processes running now, unless one is watched already: the program's one
  // web context has one, and its watch tells when it ends, so /proc is scanned again only after
  // that (the engine then starts another for the next load). Were there more, the end of any
  // watched one would fail every download in flight.
  void watch_network_processes() {
    if (!watched_.empty()) return;
    for (const pid_t pid : shell::descendant_processes_named(::getpid(), shell::kNetworkProcessName)) {
      base::UniqueFd end = shell::watch_process_end(pid);
      if (!end) continue;
      const int fd = end.get();
      watched_.emplace(pid, std::move(end));
      g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, on_network_process_ended, GINT_TO_POINTER(pid),
                         on_watch_removed);
    }
  }

 private:
  // The engine signals nothing more for these downloads, not even "finished": they leave the
  // list here.
  static gboolean on_network_process_ended(gint, GIOCondition, gpointer) {
    auto& self = get();
    const auto ended = std::exchange(self.downloads_, {});
    for (const auto& [download, tracked] : ended) {
      g_object_weak_unref(G_OBJECT(download), on_download_gone, &self);
      deliver(tracked, shell::NetworkProcessEnded{}, Target{download});
    }
    return G_SOURCE_REMOVE;
  }
  static void on_watch_removed(gpointer pid) { get().watched_.erase(GPOINTER_TO_INT(pid)); }
  static void on_download_gone(gpointer self, GObject* download) {
    static_cast<InFlight*>(self)->downloads_.erase(reinterpret_cast<WebKitDownload*>(download));
  }

  std::map<WebKitDownload*, TrackedPtr> downloads_;
  std::map<pid_t, base::UniqueFd> watched_;
};

gboolean Tracked::on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  const auto& tracked = *static_cast<TrackedPtr*>(data);
  const std::string name = shell::safe_download_name(suggested ? suggested : "");
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string directory =
      shell::download_directory(configured ? std::optional<std::string>(configured) : std::nullopt, g_get_home_dir());
  auto reserved = shell::reserve_download_file(directory, name);
  if (reserved) {
    deliver(tracked, shell::NameReserved{*reserved}, Target{download});
  } else {
    deliver(tracked, shell::ReservationFailed{name, reserved.error()}, Target{download});
  }
  // The network process that answered is running now.
  InFlight::get().watch_network_processes();
  return TRUE;
}

void Tracked::on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  deliver(*static_cast<TrackedPtr*>(data),
          shell::DownloadFailed{fault_of(error), error && error->message ? error->message : "no error text"},
          Target{download});
}

void Tracked::on_download_finished(WebKitDownload* download, gpointer data) {
  const auto& tracked = *static_cast<TrackedPtr*>(data);
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
  deliver(tracked, shell::DownloadFinished{type ? type : "", shell::leading_bytes(tracked->machine.path())},
          Target{download});
  InFlight::get().remove(download);
}

void Tracked::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const auto tracked = std::make_shared<Tracked>();
  connect_tracked(download, "decide-destination", G_CALLBACK(on_decide_destination), tracked);
  connect_tracked(download, "failed", G_CALLBACK(on_download_failed), tracked);
  connect_tracked(download, "finished", G_CALLBACK(on_download_finished), tracked);
  InFlight::get().add(download, tracked);
  InFlight::get().watch_network_processes();
}

}  // namespace

void watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(Tracked::on_download_started), nullptr);
}

GtkWidget* download_notice_of(GtkWidget* box) {
  return box ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), kNoticeKey)) : nullptr;
}

}  // namespace quendal::gtk
