#pragma once
// Downloads of a web context: saved into the desktop's download directory under a name that
// replaces no existing file, and announced by a small notice that floats over the bottom edge of
// the web view that started them, with actions to open the file and to show it in its folder.

#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quendal::gtk {

// The downloads of one web context: those in flight (failed when the engine's network process
// ends, which the engine tells none of them) and the record of their reservations in the
// context's data directory. Owned by the context's record; downloads that end after it went
// still end and are told.
class ContextDownloads;

// Handles every download that starts in `context` from now on, for as long as the answer lives.
// With a data directory, takes the record of reservations there first, which removes what an
// earlier run's interrupted downloads left (shell::DownloadRecord); without one, nothing is
// recorded.
std::shared_ptr<ContextDownloads> watch_downloads(WebKitWebContext* context,
                                                  const std::optional<std::string>& data_directory);

// The download notice shown over the web view of `box` (the web view's parent), or null
// (transfer none).
GtkWidget* download_notice_of(GtkWidget* box);

// For the engine tests only: how long a complete download's notice waits before it hides, from
// now on (the program keeps shell::kNoticeHideDelay).
void set_notice_hide_delay_for_tests(std::chrono::milliseconds delay);
// For the engine tests only: ends the hide delay of the notice over the web view of `box` now,
// as if it had passed; false when none is running.
bool end_notice_hide_delay_for_tests(GtkWidget* box);

}  // namespace quendal::gtk
