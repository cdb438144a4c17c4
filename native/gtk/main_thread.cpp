#include <glib.h>

#include <atomic>
#include <thread>

#include "gtk/main_thread.hpp"

namespace quendal::gtk {
namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> work, int priority) {
  // Always a source of its own, even on the main thread: callers rely on the work running later,
  // from the loop, after what is already queued at a higher priority (g_main_context_invoke
  // would run it at once when the caller owns the context).
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(work)), free_posted);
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
