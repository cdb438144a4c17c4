#pragma once
// The one asynchronous task runtime: a small pool of worker threads, started on first use.
// Work that must touch GTK or the web engine goes back through post_to_main (main_thread.hpp).

#include <functional>

namespace quendal::base {

void spawn_task(std::function<void()> task);

}  // namespace quendal::base
