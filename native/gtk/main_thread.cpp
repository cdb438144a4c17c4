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
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(nullptr, priority, run_posted, boxed, free_posted);
}

void run_on_main(std::function<void()> work, int priority) {
  if (on_main_thread()) {
    work();
    return;
  }
  post_to_main(std::move(work), priority);
}

}  // namespace quendal::gtk
