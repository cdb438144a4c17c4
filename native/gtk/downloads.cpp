#include "gtk/downloads.hpp"

#include <gtk/gtk.h>

#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
#include "gtk/guard.hpp"
#include "gtk/main_thread.hpp"
#include "opener/launch.hpp"
#include "opener/reveal.hpp"
#include "shell/download_names.hpp"
#include "shell/download_programs.hpp"
#include "shell/downloads.hpp"
#include "shell/downloads_in_flight.hpp"
#include "shell/engine_processes.hpp"

namespace quendal::gtk {

namespace {

std::chrono::milliseconds hide_delay = shell::kNoticeHideDelay;

}  // namespace

// One download's machine and its notice, shared by the download's signal handlers, its notice's
// buttons, its notice's hide delay and the notice's work in flight: the notice outlives the
// download object. Released on the main thread only (it may hold the label's last reference).
// The handlers of the download's and its notice's signals are its static members.
struct Tracked : std::enable_shared_from_this<Tracked> {
  shell::DownloadNotice machine;
  std::weak_ptr<ContextDownloads> context;
  std::weak_ptr<NoticePlace> place;  // the window's where the notice shows, owned by its record
  base::g_object_ptr<GtkLabel> label;
  GtkWidget* bar = nullptr;  // the notice while it is shown (owned by its overlay)
  guint hide_source = 0;     // the running hide delay, or 0

  static gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer tracked);
  static void on_created_destination(WebKitDownload* download, const char* destination, gpointer tracked);
  static void on_download_failed(WebKitDownload* download, GError* error, gpointer tracked);
  static void on_download_finished(WebKitDownload* download, gpointer tracked);
  static void on_notice_response(GtkInfoBar* bar, gint response, gpointer tracked);
  static void on_notice_destroyed(GtkWidget* bar, gpointer tracked);
  static gboolean on_hide_time_up(gpointer tracked);
  // The hide delay has passed: the notice hides unless the pointer or the keyboard is on it.
  void hide_time_up();
};
using TrackedPtr = std::shared_ptr<Tracked>;

class ContextDownloads : public std::enable_shared_from_this<ContextDownloads> {
 public:
  ContextDownloads(WebKitWebContext* context, std::optional<shell::DownloadRecord> record, NoticePlaceOf place_of)
      : context_(base::g_object_ptr<WebKitWebContext>::retain(context)),
        in_flight_(std::move(record)),
        place_of_(std::move(place_of)) {}
  ~ContextDownloads();
  ContextDownloads(const ContextDownloads&) = delete;
  ContextDownloads& operator=(const ContextDownloads&) = delete;

  void connect();
  void reserved(WebKitDownload* download, const std::string& path) { in_flight_.reserved(download, path); }
  void ended(WebKitDownload* download);
  // Where the notice of a download of `view` shows, or null.
  std::shared_ptr<NoticePlace> notice_place(WebKitWebView* view) const { return place_of_(view); }
  // Watches the network processes running now, unless one is watched already.
  void watch_network_processes();

  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_network_process_ended(gint fd, GIOCondition condition, gpointer watch);
  static void on_watch_removed(gpointer watch);

 private:
  struct Held {
    // A reference of our own: the engine drops its object when its network process ends, and
    // with it the only way to reach the download's notice and files.
    base::g_object_ptr<WebKitDownload> download;
    TrackedPtr tracked;
  };
  // One watched network process; its source owns it.
  struct Watch {
    std::weak_ptr<ContextDownloads> owner;
    pid_t pid;
    base::UniqueFd end;
  };

  void network_process_ended(pid_t pid);

  base::g_object_ptr<WebKitWebContext> context_;
  gulong started_handler_ = 0;
  shell::DownloadsInFlight in_flight_;
  std::map<const void*, Held> held_;
  std::map<pid_t, guint> watch_sources_;
  NoticePlaceOf place_of_;
};

namespace {

// Where the actions of one event land: the download (only for its own signals).
struct Target {
  WebKitDownload* download = nullptr;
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

bool holds_focus(GtkWidget* bar) {
  GtkWidget* window = gtk_widget_get_toplevel(bar);
  GtkWidget* focus = GTK_IS_WINDOW(window) ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
  return focus && gtk_widget_is_ancestor(focus, bar);
}

// Whether the pointer is over the notice: over one of this window's surfaces, and within the
// notice's allocation.
bool under_pointer(GtkWidget* bar) {
  GdkWindow* surface = gtk_widget_get_window(bar);
  GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_window_get_display(surface)) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GdkWindow* over = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (!over || gdk_window_get_toplevel(over) != gdk_window_get_toplevel(surface)) return false;
  int x = 0, y = 0;
  gdk_window_get_device_position(surface, pointer, &x, &y, nullptr);
  GtkAllocation place{};
  gtk_widget_get_allocation(bar, &place);
  return x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height;
}

// Closing the notice while the keyboard is on it gives the keyboard back to the page rather than
// to nowhere.
void close_notice(const TrackedPtr& tracked) {
  GtkWidget* bar = tracked->bar;
  const bool had_focus = holds_focus(bar);
  const auto place = tracked->place.lock();
  gtk_widget_destroy(bar);
  if (had_focus && place) place->focus_page();
}

// One notice per window: a newer download's notice replaces the older one.
void show_notice(const TrackedPtr& tracked, WebKitDownload* download, const shell::ShowNotice& notice) {
  WebKitWebView* view = download ? webkit_download_get_web_view(download) : nullptr;
  const auto context = tracked->context.lock();
  const auto place = view && context ? context->notice_place(view) : nullptr;
  if (!place) return;
  if (GtkWidget* old = place->notice()) gtk_widget_destroy(old);

  GtkWidget* bar = gtk_info_bar_new();
  gtk_widget_set_name(bar, "download-notice");
  // Before the role and name: a change of type sets the bar's accessible role and name to the
  // type's own ("Warning").
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), notice.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO);
  // Announced as it appears, without taking the keyboard from the page: a screen reader reads a
  // notification's text out; F6 from the page reaches its buttons.
  set_accessible_role(bar, ATK_ROLE_NOTIFICATION);
  set_accessible_name(bar, notice.text.c_str());
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  GtkWidget* label = gtk_label_new(notice.text.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  name_close_button(GTK_INFO_BAR(bar));
  for (const auto& button : notice.buttons) {
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), button.label.c_str(), response_of(button.choice));
  }
  tracked->label = base::g_object_ptr<GtkLabel>::retain(GTK_LABEL(label));
  tracked->bar = bar;
  connect_tracked(bar, "response", G_CALLBACK(Tracked::on_notice_response), tracked);
  connect_tracked(bar, "destroy", G_CALLBACK(Tracked::on_notice_destroyed), tracked);
  tracked->place = place;
  place->show(bar, tracked);
  gtk_widget_show_all(bar);
}

void delete_tracked_share(gpointer data) { delete static_cast<TrackedPtr*>(data); }

void hide_later(const TrackedPtr& tracked) {
  if (tracked->hide_source) g_source_remove(std::exchange(tracked->hide_source, 0));
  if (!tracked->bar) return;
  tracked->hide_source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(hide_delay.count()),
                                            Tracked::on_hide_time_up, new TrackedPtr(tracked), delete_tracked_share);
}

// On a worker, whose escaping exception would end the process: one is the step's failure.
Result<void> run_step(shell::NoticeStep step, const std::string& path) noexcept {
  try {
    if (step == shell::NoticeStep::RevealFile) return opener::reveal_items_in_dir({path});
    return opener::launch(path, std::nullopt, opener::LaunchEnvironment::current());
  } catch (const std::exception& error) {
    return Failure{error.what()};
  } catch (...) {
    return Failure{"an unknown exception"};
  }
}

// Launches and D-Bus calls block, so they run on the task runtime; the outcome, and with it the
// machine's share, goes back to the main thread.
void start_step(TrackedPtr tracked, const shell::RunStep& step) {
  base::spawn_task([tracked = std::move(tracked), step]() mutable {
    auto done = run_step(step.step, step.path);
    post_to_main([tracked = std::move(tracked), ended = shell::StepEnded{step.step, done.ok(),
                                                                         done ? std::string() : done.error()}] {
      guarded("the end of a download notice's step", [&] { deliver(tracked, ended, Target{}); });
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

void set_notice_text(const TrackedPtr& tracked, const std::string& text) {
  if (!tracked->label) return;
  gtk_label_set_text(tracked->label.get(), text.c_str());
  // The notice's name is its words: a screen reader hears the change.
  if (GtkWidget* bar = gtk_widget_get_ancestor(GTK_WIDGET(tracked->label.get()), GTK_TYPE_INFO_BAR)) {
    set_accessible_name(bar, text.c_str());
  }
}

void perform(const TrackedPtr& tracked, const std::vector<shell::DownloadAction>& actions, Target target) {
  for (const auto& action : actions) {
    std::visit(
        [&](const auto& act) {
          using Act = std::decay_t<decltype(act)>;
          if constexpr (std::is_same_v<Act, shell::SaveTo>) {
            save_to(tracked, target.download, act.path);
          } else if constexpr (std::is_same_v<Act, shell::CancelDownload>) {
            if (target.download) webkit_download_cancel(target.download);
          } else if constexpr (std::is_same_v<Act, shell::RemoveUnfinished>) {
            shell::remove_unfinished_download(act.path);
          } else if constexpr (std::is_same_v<Act, shell::ShowNotice>) {
            show_notice(tracked, target.download, act);
          } else if constexpr (std::is_same_v<Act, shell::SetNoticeText>) {
            set_notice_text(tracked, act.text);
          } else if constexpr (std::is_same_v<Act, shell::CloseNotice>) {
            if (tracked->bar) close_notice(tracked);
          } else if constexpr (std::is_same_v<Act, shell::RunStep>) {
            start_step(tracked, act);
          } else if constexpr (std::is_same_v<Act, shell::ReportLine>) {
            std::fputs(act.line.c_str(), stderr);
          } else if constexpr (std::is_same_v<Act, shell::HideLater>) {
            hide_later(tracked);
          } else {
            static_assert(sizeof(Act) == 0, "every action is performed");
          }
        },
        action);
  }
}

}  // namespace

void Tracked::on_notice_response(GtkInfoBar*, gint response, gpointer data) {
  guarded("a download notice's button", [&] {
    deliver(*static_cast<TrackedPtr*>(data), shell::NoticeChosen{choice_of(response)}, Target{});
  });
}

void Tracked::on_notice_destroyed(GtkWidget* bar, gpointer data) {
  guarded("the end of a download notice", [&] {
    auto& tracked = *static_cast<TrackedPtr*>(data);
    if (const auto place = tracked->place.lock()) place->forget(bar);
    if (tracked->bar == bar) {
      tracked->bar = nullptr;
      if (tracked->hide_source) g_source_remove(std::exchange(tracked->hide_source, 0));
    }
  });
}

gboolean Tracked::on_hide_time_up(gpointer data) {
  return guarded(
      "a download notice's hide delay",
      [&] {
        const auto tracked = *static_cast<TrackedPtr*>(data);  // the source's share goes as it returns
        tracked->hide_source = 0;
        tracked->hide_time_up();
        return G_SOURCE_REMOVE;
      },
      G_SOURCE_REMOVE);
}

void Tracked::hide_time_up() {
  if (!bar) return;
  deliver(shared_from_this(), shell::HideTimeUp{holds_focus(bar) || under_pointer(bar)}, Target{});
}

gboolean Tracked::on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  // Handled even when something escapes: the engine would otherwise choose a path of its own.
  return guarded(
      "a download's destination",
      [&] {
        const auto& tracked = *static_cast<TrackedPtr*>(data);
        const std::string name = shell::safe_download_name(suggested ? suggested : "");
        const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        const std::string directory = shell::download_directory(
            configured ? std::optional<std::string>(configured) : std::nullopt, g_get_home_dir());
        auto reserved = shell::reserve_download_file(directory, name);
        const auto context = tracked->context.lock();
        if (reserved) {
          // Recorded before the engine can write beside it.
          if (context) context->reserved(download, *reserved);
          deliver(tracked, shell::NameReserved{*reserved}, Target{download});
        } else {
          deliver(tracked, shell::ReservationFailed{name, reserved.error()}, Target{download});
        }
        // The network process that answered is running now.
        if (context) context->watch_network_processes();
        return TRUE;
      },
      TRUE);
}

void Tracked::on_created_destination(WebKitDownload* download, const char*, gpointer data) {
  guarded("a download's file", [&] {
    const auto& tracked = *static_cast<TrackedPtr*>(data);
    // The engine's own file now stands at the reserved path: that one is what a crash leaves.
    if (const auto context = tracked->context.lock(); context && !tracked->machine.path().empty()) {
      context->reserved(download, tracked->machine.path());
    }
  });
}

void Tracked::on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  guarded("a download's failure", [&] {
    deliver(*static_cast<TrackedPtr*>(data),
            shell::DownloadFailed{fault_of(error), error && error->message ? error->message : "no error text"},
            Target{download});
  });
}

void Tracked::on_download_finished(WebKitDownload* download, gpointer data) {
  guarded("a download's end", [&] {
    const auto tracked = *static_cast<TrackedPtr*>(data);
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    deliver(tracked, shell::DownloadFinished{type ? type : "", shell::leading_bytes(tracked->machine.path())},
            Target{download});
    if (const auto context = tracked->context.lock()) context->ended(download);
  });
}

ContextDownloads::~ContextDownloads() {
  if (started_handler_) g_signal_handler_disconnect(context_.get(), started_handler_);
  std::vector<guint> sources;
  for (const auto& [pid, source] : watch_sources_) sources.push_back(source);
  for (const guint source : sources) g_source_remove(source);
}

void ContextDownloads::connect() {
  started_handler_ = g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), this);
}

void ContextDownloads::ended(WebKitDownload* download) {
  in_flight_.ended(download);
  held_.erase(download);  // the signal's emission holds the download meanwhile
}

void ContextDownloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  guarded("a download's start", [&] {
    auto* downloads = static_cast<ContextDownloads*>(self);
    const auto tracked = std::make_shared<Tracked>();
    tracked->context = downloads->weak_from_this();
    connect_tracked(download, "decide-destination", G_CALLBACK(Tracked::on_decide_destination), tracked);
    connect_tracked(download, "created-destination", G_CALLBACK(Tracked::on_created_destination), tracked);
    connect_tracked(download, "failed", G_CALLBACK(Tracked::on_download_failed), tracked);
    connect_tracked(download, "finished", G_CALLBACK(Tracked::on_download_finished), tracked);
    if (downloads->in_flight_.started(download)) {
      downloads->held_[download] = Held{base::g_object_ptr<WebKitDownload>::retain(download), tracked};
    }
    downloads->watch_network_processes();
  });
}

void ContextDownloads::watch_network_processes() {
  if (!in_flight_.wants_network_processes()) return;
  for (const pid_t pid : shell::descendant_processes_named(::getpid(), shell::kNetworkProcessName)) {
    base::UniqueFd end = shell::watch_process_end(pid);
    if (!end) continue;
    const int fd = end.get();
    auto* watch = new Watch{weak_from_this(), pid, std::move(end)};
    in_flight_.watching(pid);
    watch_sources_[pid] =
        g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, on_network_process_ended, watch, on_watch_removed);
  }
}

void ContextDownloads::network_process_ended(pid_t pid) {
  watch_sources_.erase(pid);
  for (const void* id : in_flight_.network_process_ended(pid)) {
    const auto held = held_.find(id);
    if (held == held_.end()) continue;
    // The engine signals nothing more for these downloads, not even "finished": they end here.
    const Held ending = held->second;
    deliver(ending.tracked, shell::NetworkProcessEnded{}, Target{ending.download.get()});
    ended(ending.download.get());
  }
}

gboolean ContextDownloads::on_network_process_ended(gint, GIOCondition, gpointer data) {
  return guarded(
      "the end of a network process",
      [&] {
        const auto* watch = static_cast<Watch*>(data);
        if (const auto owner = watch->owner.lock()) owner->network_process_ended(watch->pid);
        return G_SOURCE_REMOVE;
      },
      G_SOURCE_REMOVE);
}

void ContextDownloads::on_watch_removed(gpointer data) {
  guarded("a network process's watch", [&] {
    std::unique_ptr<Watch> watch(static_cast<Watch*>(data));
    if (const auto owner = watch->owner.lock()) owner->watch_sources_.erase(watch->pid);
  });
}

std::shared_ptr<ContextDownloads> watch_downloads(WebKitWebContext* context,
                                                  const std::optional<std::string>& data_directory,
                                                  NoticePlaceOf place_of) {
  std::optional<shell::DownloadRecord> record;
  if (data_directory) {
    record = shell::DownloadRecord::take(
        (std::filesystem::path(*data_directory) / shell::kDownloadRecordName).string());
  }
  auto downloads = std::make_shared<ContextDownloads>(context, std::move(record), std::move(place_of));
  downloads->connect();
  return downloads;
}

NoticePlace::NoticePlace(GtkOverlay* overlay, GtkBox* box)
    : overlay_(overlay ? base::g_object_ptr<GtkOverlay>::retain(overlay) : base::g_object_ptr<GtkOverlay>()),
      box_(base::g_object_ptr<GtkBox>::retain(box)) {}

NoticePlace::~NoticePlace() {
  if (overlay_) g_signal_handlers_disconnect_by_data(overlay_.get(), this);
}

// The overlay places the notice along the bottom edge of the web view, as wide as the view, over
// the page: the page keeps its size while the notice comes and goes. Bars above or below the view
// (the window's menu, the find bar) stay uncovered.
void NoticePlace::show(GtkWidget* bar, const std::shared_ptr<Tracked>& tracked) {
  notice_ = bar;
  shown_ = tracked;
  if (!overlay_) {
    gtk_box_pack_end(box_.get(), bar, FALSE, FALSE, 0);  // a window of another shape: below the page
    return;
  }
  if (!placing_) {
    placing_ = true;
    g_signal_connect(overlay_.get(), "get-child-position", G_CALLBACK(on_get_child_position), this);
  }
  gtk_widget_set_valign(bar, GTK_ALIGN_END);
  gtk_overlay_add_overlay(overlay_.get(), bar);
}

void NoticePlace::forget(GtkWidget* bar) {
  if (notice_ != bar) return;
  notice_ = nullptr;
  shown_.reset();
}

WebKitWebView* NoticePlace::page() const {
  WebKitWebView* view = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box_.get()));
  for (GList* item = children; item; item = item->next) {
    if (WEBKIT_IS_WEB_VIEW(item->data)) view = WEBKIT_WEB_VIEW(item->data);
  }
  g_list_free(children);
  return view;
}

void NoticePlace::focus_page() {
  if (WebKitWebView* view = page()) gtk_widget_grab_focus(GTK_WIDGET(view));
}

gboolean NoticePlace::on_get_child_position(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* place, gpointer self) {
  return guarded(
      "the place of a download notice",
      [&]() -> gboolean {
        auto* notices = static_cast<NoticePlace*>(self);
        if (child != notices->notice_) return FALSE;
        WebKitWebView* view = notices->page();
        if (!view) return FALSE;
        GtkAllocation page{};
        gtk_widget_get_allocation(GTK_WIDGET(view), &page);
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(overlay), 0, 0, &x, &y);
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height_for_width(child, page.width, &minimum, &natural);
        const int height = std::min(natural, page.height);
        *place = GdkRectangle{x, y + page.height - height, page.width, height};
        return TRUE;
      },
      FALSE);
}

void set_notice_hide_delay_for_tests(std::chrono::milliseconds delay) { hide_delay = delay; }

bool end_notice_hide_delay_for_tests(const NoticePlace* place) {
  const auto tracked = place ? place->shown_.lock() : nullptr;
  if (!tracked || !tracked->hide_source) return false;
  g_source_remove(std::exchange(tracked->hide_source, 0));
  tracked->hide_time_up();
  return true;
}

}  // namespace quendal::gtk
