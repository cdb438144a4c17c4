#include "base/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quendal::base {
namespace {

using namespace std::chrono_literals;

// Counts tasks as they end; a test waits until all it spawned have.
class Tally {
 public:
  explicit Tally(std::size_t expected) : runs_(expected) {}

  void ran(std::size_t index) {
    runs_[index].fetch_add(1);
    std::lock_guard lock(mutex_);
    if (++done_ == runs_.size()) all_done_.notify_all();
  }
  bool wait_all() {
    std::unique_lock lock(mutex_);
    // Generous: only a pool that lost a task runs into it.
    return all_done_.wait_for(lock, 120s, [&] { return done_ >= runs_.size(); });
  }
  std::size_t ran_once() const {
    std::size_t count = 0;
    for (const auto& runs : runs_) count += runs.load() == 1;
    return count;
  }

 private:
  std::vector<std::atomic<int>> runs_;
  std::mutex mutex_;
  std::condition_variable all_done_;
  std::size_t done_ = 0;
};

// Spawns the task `index`, which spawns the next of its chain from inside the runtime until
// `depth` tasks have run.
void spawn_chain(Tally& tally, std::size_t index, int depth) {
  spawn_task([&tally, index, depth] {
    if (depth > 1) spawn_chain(tally, index + 1, depth - 1);
    tally.ran(index);
  });
}

// Every task runs exactly once however it arrives: one alone, bursts larger than the pool from
// one thread or from several at once while workers are busy or asleep, tasks spawned by tasks,
// and a trickle that lets the workers fall asleep between tasks.
TEST(TaskRuntime, EveryTaskRunsExactlyOnce) {
  struct Case {
    const char* what;
    int producers;
    int tasks_each;
    int chain;          // each task spawns this many more, one after another, from the runtime
    bool pause_between;  // the producer waits for each task before spawning the next
  };
  const Case cases[] = {
      {"one task", 1, 1, 1, false},
      {"a burst from one thread", 1, 2000, 1, false},
      {"bursts from several threads at once", 6, 500, 1, false},
      {"chains spawned from inside tasks", 3, 20, 50, false},
      {"a trickle, one task at a time", 1, 200, 1, true},
      {"several trickles at once", 4, 100, 1, true},
  };
  for (const auto& c : cases) {
    const auto per_producer = static_cast<std::size_t>(c.tasks_each) * static_cast<std::size_t>(c.chain);
    Tally tally(per_producer * static_cast<std::size_t>(c.producers));
    std::vector<std::thread> producers;
    for (int p = 0; p < c.producers; ++p) {
      producers.emplace_back([&, p] {
        for (int t = 0; t < c.tasks_each; ++t) {
          const std::size_t index = static_cast<std::size_t>(p) * per_producer + static_cast<std::size_t>(t * c.chain);
          if (!c.pause_between) {
            spawn_chain(tally, index, c.chain);
            continue;
          }
          std::mutex mutex;
          std::condition_variable ended;
          bool done = false;
          spawn_task([&] {
            tally.ran(index);
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_one();
          });
          std::unique_lock lock(mutex);
          ASSERT_TRUE(ended.wait_for(lock, 120s, [&] { return done; })) << c.what;
        }
      });
    }
    for (auto& producer : producers) producer.join();
    ASSERT_TRUE(tally.wait_all()) << c.what;
    EXPECT_EQ(tally.ran_once(), per_producer * static_cast<std::size_t>(c.producers)) << c.what;
  }
}

// Tasks run away from the thread that spawns them, several at once: a task that waits for
// another still in the queue is not left waiting for ever.
TEST(TaskRuntime, TasksRunOnWorkersAtTheSameTime) {
  std::mutex mutex;
  std::condition_variable changed;
  bool first_started = false;
  bool second_ran = false;
  bool first_ended = false;
  std::thread::id first_on;
  spawn_task([&] {
    std::unique_lock lock(mutex);
    first_on = std::this_thread::get_id();
    first_started = true;
    changed.notify_all();
    changed.wait_for(lock, 120s, [&] { return second_ran; });
    first_ended = true;
    changed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 120s, [&] { return first_started; }));
  }
  spawn_task([&] {
    std::lock_guard lock(mutex);
    second_ran = true;
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 120s, [&] { return second_ran && first_ended; }));
  EXPECT_NE(first_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace quendal::base
