#include "base/task_runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quendal::base {
namespace {

// Workers are detached and live until the process ends; the process exits from the run loop
// without joining them, so no task may hold state that needs orderly destruction.
//
// A hop through the pool costs mostly wake-ups, so the queue wakes as little as it can: a task
// wakes a sleeping worker only when no wake-up is already on its way to one (a woken worker
// takes every queued task before it sleeps again), the wake-up is signalled after the lock is
// released, and a worker that finishes a task takes the next one without sleeping.
class TaskPool {
 public:
  TaskPool() {
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    for (unsigned i = 0; i < workers; ++i) std::thread([this] { work(); }).detach();
  }

  void push(std::function<void()> task) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      if (sleeping_ > waking_) {
        ++waking_;
        wake = true;
      }
    }
    if (wake) ready_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (tasks_.empty()) {
        ++sleeping_;
        ready_.wait(lock);
        --sleeping_;
        // Any waking worker stands for the one that was signalled: the queue is drained either way.
        if (waking_ > 0) --waking_;
      }
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what the task holds is released outside the lock, too
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  unsigned sleeping_ = 0;  // workers waiting for a task
  unsigned waking_ = 0;    // of those, the ones already signalled
};

}  // namespace

void spawn_task(std::function<void()> task) {
  static auto* pool = new TaskPool();  // never destroyed: workers may still run at exit
  pool->push(std::move(task));
}

}  // namespace quendal::base
