#pragma once
// The inner size a new window starts at on its monitor (see shell/window_size.hpp).

#include <gtk/gtk.h>

#include "shell/window_options.hpp"
#include "shell/window_size.hpp"

namespace quendal::gtk {

// The configured size of `options`, or the largest that fits the work area of the monitor the
// window will most likely open on. Call it once the window's title bar, if any, is set.
shell::Size starting_window_size(GtkWindow* window, const shell::WindowOptions& options);

}  // namespace quendal::gtk
