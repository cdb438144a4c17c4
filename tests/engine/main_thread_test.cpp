/*
 * Checks on which thread and in what order work handed to the GTK main loop runs. Each test posts
 * closures that write to its own locals, then pumps the loop until the expected amount has
 * arrived. Nothing posted runs until that pumping starts, so the checks made before it can tell
 * queued work from work run on the spot.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.hpp"
#include "gtk/main_thread.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

TEST(MainThread, PostingFromTheMainThreadRunsFromTheLoopInPriorityOrder) {
  application();
  std::string order;
  // Posted in the reverse of the expected order, so posting order alone cannot pass; in GLib a
  // smaller number runs first: default 0, default idle 200, low 300.
  gtk::post_to_main([&] { order += "low,"; }, G_PRIORITY_LOW);
  gtk::post_to_main([&] { order += "idle,"; });
  gtk::post_to_main([&] { order += "default,"; }, G_PRIORITY_DEFAULT);
  EXPECT_EQ(order, "") << "posted work ran before post_to_main returned";
  // Waits for the length alone (17 characters), so a wrong order still ends the wait and shows in
  // the comparison below.
  ASSERT_TRUE(pump_until([&] { return order.size() == std::string("default,idle,low,").size(); }, 5s));
  EXPECT_EQ(order, "default,idle,low,");
}

TEST(MainThread, RunOnMainRunsAtOnceOnTheMainThreadAndPostsFromOthers) {
  application();
  bool ran = false;
  gtk::run_on_main([&] { ran = true; });
  EXPECT_TRUE(ran);

  std::atomic<bool> done{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    gtk::run_on_main([&] {
      ran_on = std::this_thread::get_id();
      done = true;
    });
  });
  // Joining does not turn the loop, so the worker's closure must still be queued here.
  worker.join();
  EXPECT_FALSE(done.load()) << "the work ran on the worker thread";
  ASSERT_TRUE(pump_until([&] { return done.load(); }, 5s));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Work posted at default-idle priority from several threads at once all runs on the main thread,
// each thread's in the order it posted; work posted while such work runs waits for the loop to
// turn, so a higher-priority source posted meanwhile runs before it.
TEST(MainThread, IdlePostsFromManyThreadsRunInOrderAndLetTheLoopTurn) {
  application();
  constexpr int kThreads = 4;
  constexpr int kPosts = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> off_main{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        gtk::post_to_main([&, t, i] {
          if (!gtk::on_main_thread()) ++off_main;
          // Needs no lock as long as every closure runs on the main thread, which off_main checks.
          seen[static_cast<std::size_t>(t)].push_back(i);
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(pump_until([&] {
    for (const auto& one : seen) if (one.size() < kPosts) return false;
    return true;
  }, 60s));
  EXPECT_EQ(off_main.load(), 0);
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), static_cast<std::size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(one[static_cast<std::size_t>(i)], i);
  }

  std::string order;
  gtk::post_to_main([&] {
    order += "first,";
    // Posted before the default-priority one, yet expected after it.
    gtk::post_to_main([&] { order += "later,"; });
    gtk::post_to_main([&] { order += "default,"; }, G_PRIORITY_DEFAULT);
  });
  ASSERT_TRUE(pump_until([&] { return order.size() == std::string("first,default,later,").size(); }, 5s));
  EXPECT_EQ(order, "first,default,later,");
}

}  // namespace
}  // namespace quendal::engine_tests
