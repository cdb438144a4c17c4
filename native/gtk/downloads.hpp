#pragma once
// Downloads of a web context: saved into the desktop's download directory under a name that
// replaces no existing file, and announced by a small notice in the window of the web view that
// started them, with actions to open the file and to show it in its folder.

#include <webkit2/webkit2.h>

namespace quendal::gtk {

// Handles every download that starts in `context` from now on.
void watch_downloads(WebKitWebContext* context);

// The download notice shown in `box` (the web view's parent), or null (transfer none).
GtkWidget* download_notice_of(GtkWidget* box);

}  // namespace quendal::gtk
