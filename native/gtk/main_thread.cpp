#include <glib.h>

#include <atomic>
#include <thread>

#include "gtk/guard.hpp"
#include "gtk/main_thread.hpp"

namespace quendal::gtk {
namespace {

std::atomic<std::thread::id> main_thread_id{};

// One piece of posted work; its idle source owns it.
struct Posted {
  std::function<void()> work;

  static gboolean on_idle(gpointer posted);
};

gboolean Posted::on_idle(gpointer posted) {
  return guarded("Posted::on_idle", [&]() -> gboolean {
    static_cast<Posted*>(posted)->work();
    return G_SOURCE_REMOVE;
  });
}

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> work, int priority) {
  // Always a source of its own, even on the main thread: callers rely on the work running later,
  // from the loop, after what is already queued at a higher priority (g_main_context_invoke
  // would run it at once when the caller owns the context).
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, Posted::on_idle, new Posted{std::move(work)},
                        [](gpointer posted) { delete static_cast<Posted*>(posted); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void run_on_main(std::function<void()> work, int priority) {
  if (on_main_thread()) {
    work();
    return;
  }
  post_to_main(std::move(work), priority);
}

}  // namespace quendal::gtk
