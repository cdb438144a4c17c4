#pragma once
// Downloads of a web context: saved into the desktop's download directory under a name that
// replaces no existing file, and announced by a small notice that floats over the bottom edge of
// the web view that started them (in the window's NoticePlace), with actions to open the file and
// to show it in its folder.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/gobject.hpp"

namespace quendal::gtk {

// The downloads of one web context: those in flight (failed when the engine's network process
// ends, which the engine tells none of them) and the record of their reservations in the
// context's data directory. Owned by the context's record; downloads that end after it went
// still end and are told.
class ContextDownloads;

// One download's machine and its notice (downloads.cpp).
struct Tracked;

// Where a window shows its download notice: one at a time, floating in the window's overlay
// along the bottom edge of its web view, or below the page in a window without an overlay.
// Owned by the window's record; a download that ends after it went shows nothing.
class NoticePlace {
 public:
  // `overlay` holds `box`, which holds the web view; either is the window's.
  NoticePlace(GtkOverlay* overlay, GtkBox* box);
  ~NoticePlace();
  NoticePlace(const NoticePlace&) = delete;
  NoticePlace& operator=(const NoticePlace&) = delete;

  // The notice shown now (transfer none), or null.
  GtkWidget* notice() const { return notice_; }
  // Shows `bar`, the notice of `tracked`, in place of any other.
  void show(GtkWidget* bar, const std::shared_ptr<Tracked>& tracked);
  // `bar` went; the place is empty when it was the one shown.
  void forget(GtkWidget* bar);
  // The keyboard goes to the window's page.
  void focus_page();

  static gboolean on_get_child_position(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* place, gpointer self);

 private:
  friend bool end_notice_hide_delay_for_tests(const NoticePlace* place);
  WebKitWebView* page() const;

  base::g_object_ptr<GtkOverlay> overlay_;  // empty in a window of another shape
  base::g_object_ptr<GtkBox> box_;
  GtkWidget* notice_ = nullptr;  // owned by the overlay (or the box)
  std::weak_ptr<Tracked> shown_;
  bool placing_ = false;  // the overlay asks here for the notice's place
};

// Where the notice of a download started by a web view shows: asked of the windows' owner.
using NoticePlaceOf = std::function<std::shared_ptr<NoticePlace>(WebKitWebView* view)>;

// Handles every download that starts in `context` from now on, for as long as the answer lives.
// With a data directory, takes the record of reservations there first, which removes what an
// earlier run's interrupted downloads left (shell::DownloadRecord); without one, nothing is
// recorded.
std::shared_ptr<ContextDownloads> watch_downloads(WebKitWebContext* context,
                                                  const std::optional<std::string>& data_directory,
                                                  NoticePlaceOf place_of);

// For the engine tests only: how long a complete download's notice waits before it hides, from
// now on (the program keeps shell::kNoticeHideDelay).
void set_notice_hide_delay_for_tests(std::chrono::milliseconds delay);
// For the engine tests only: ends the hide delay of the notice shown in `place` now, as if it had
// passed; false when none is running.
bool end_notice_hide_delay_for_tests(const NoticePlace* place);

}  // namespace quendal::gtk
