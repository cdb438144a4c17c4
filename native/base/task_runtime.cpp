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
class TaskPool {
 public:
  TaskPool() {
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    for (unsigned i = 0; i < workers; ++i) std::thread([this] { work(); }).detach();
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace

void spawn_task(std::function<void()> task) {
  static auto* pool = new TaskPool();  // never destroyed: workers may still run at exit
  pool->push(std::move(task));
}

}  // namespace quendal::base
