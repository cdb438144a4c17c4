#pragma once
// The one way back to the main thread, where GTK and the web engine live.

#include <functional>

namespace quendal::gtk {

// GLib's default-idle priority: answers of asynchronous commands are finished at this priority.
inline constexpr int kDefaultIdlePriority = 200;

// Records the calling thread as the main thread (start-up, before the run loop).
void mark_main_thread();
bool on_main_thread();

// Queues `work` on the default main context at `priority`; it runs from the loop, never before
// this returns, whichever thread calls.
void post_to_main(std::function<void()> work, int priority = kDefaultIdlePriority);

// Runs `work` at once when called on the main thread, otherwise posts it.
void run_on_main(std::function<void()> work, int priority = kDefaultIdlePriority);

}  // namespace quendal::gtk
