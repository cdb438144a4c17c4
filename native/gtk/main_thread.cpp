#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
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

// Work posted at default-idle priority, the answers of the task runtime's work: one idle source
// runs all that is queued when it fires, in the order it was posted, instead of one source (a
// wake-up of the loop and a pass over its sources) for each piece.
class IdleBatch {
 public:
  static void post(std::function<void()> work) {
    bool attach = false;
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(std::move(work));
      if (!scheduled_) scheduled_ = attach = true;
    }
    if (!attach) return;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, kDefaultIdlePriority);
    g_source_set_callback(source, on_idle, nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }

 private:
  static gboolean on_idle(gpointer);

  static inline std::mutex mutex_;
  static inline std::deque<std::function<void()>> queued_;
  static inline bool scheduled_ = false;  // a source is attached and has not yet taken the queue
};

gboolean IdleBatch::on_idle(gpointer) {
  // What is queued now runs in this dispatch; work posted while it runs waits for the next one,
  // so that the loop still turns between batches.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queued_);
  }
  for (auto& work : batch) {
    guarded("IdleBatch::on_idle", [&] { work(); });
    work = nullptr;  // what the work holds is released in order, too
  }
  std::lock_guard lock(mutex_);
  if (!queued_.empty()) return G_SOURCE_CONTINUE;
  scheduled_ = false;
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> work, int priority) {
  // Always from a source, even on the main thread: callers rely on the work running later,
  // from the loop, after what is already queued at a higher priority (g_main_context_invoke
  // would run it at once when the caller owns the context).
  if (priority == kDefaultIdlePriority) return IdleBatch::post(std::move(work));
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
