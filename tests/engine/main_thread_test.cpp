/*
 * Checks how work reaches the GTK main loop: post_to_main defers it and orders it by priority,
 * while run_on_main runs it directly when already on the main thread. Both tests call
 * application() first and pump the loop themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine_fixture.hpp"
#include "gtk/main_thread.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

TEST(MainThread, PostingFromTheMainThreadRunsFromTheLoopInPriorityOrder) {
  application();
  std::string order;
  gtk::post_to_main([&] { order += "low,"; }, G_PRIORITY_LOW);
  gtk::post_to_main([&] { order += "idle,"; });
  gtk::post_to_main([&] { order += "default,"; }, G_PRIORITY_DEFAULT);
  EXPECT_EQ(order, "") << "posted work ran before post_to_main returned";
  // Waits for the length, not the text, so a wrong order fails in the comparison below instead of
  // timing out.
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
  // The loop is not pumped before this join, so a set flag could only come from the worker.
  worker.join();
  EXPECT_FALSE(done.load()) << "the work ran on the worker thread";
  ASSERT_TRUE(pump_until([&] { return done.load(); }, 5s));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace quendal::engine_tests
