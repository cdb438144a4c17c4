// A company's desks against one ERP server, on a virtual clock: each desk runs the real recovery
// machine, and a small model of the server answers its loads. It shows what the retries cost
// the server (a) when it comes back after an outage and (b) when it is overloaded, beside a
// model of the fixed schedule the client had before (1, 2, 5, 10, 30 s, then 30 s; a GET cut
// after 30 s without an answer and retried). The figures are printed for bench/RESULTS.md.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "shell/recovery.hpp"

namespace quendal::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kPage = "https://erp.example/report";
// The unit tier runs a thousand desks; the bench builds the same test for ten thousand.
#ifndef QUENDAL_FLEET_DESKS
#define QUENDAL_FLEET_DESKS 1000
#endif
constexpr int kDesks = QUENDAL_FLEET_DESKS;

// What the server does with a load that reaches it at `at`: refuse it at once (nothing else),
// or answer it after `answer_after`.
struct ServerModel {
  milliseconds down_until{0};
  milliseconds answer_after{100};
};

class Fleet {
 public:
  Fleet(ServerModel server, std::uint64_t seed) : server_(server), random_(seed) {
    desks_.reserve(kDesks);
    for (int i = 0; i < kDesks; ++i) {
      desks_.push_back(Desk{std::make_unique<RecoveryMachine>(RecoveryPolicy{
          .start_url = kPage,
          .clock = [this] { return now_; },
          .draw = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }}), 0, {}, 0});
    }
  }

  // Desk `desk` loads the page at `at`, as its user asks for it, with `method`.
  void user_loads(int desk, milliseconds at, const char* method) {
    schedule(at, [this, desk, method] {
      ++actions_;
      load(desk, method);
    });
  }

  // Runs until `until`; returns the loads that reached the server, by the second they came.
  std::map<long, int> run(milliseconds until) {
    while (!queue_.empty() && queue_.top().at <= start_ + until) {
      auto next = queue_.top();
      queue_.pop();
      now_ = next.at;
      next.run();
    }
    return arrivals_;
  }
  int actions() const { return actions_; }
  int requests() const {
    int total = 0;
    for (const auto& [second, count] : arrivals_) total += count;
    return total;
  }

 private:
  struct Desk {
    std::unique_ptr<RecoveryMachine> machine;
    int request = 0;  // the load in flight (its number), 0 when none
    std::map<RecoveryTimer, int> timers;  // the live generation of each timer
    int generation = 0;
  };
  struct Due {
    Clock::time_point at;
    long order;
    std::function<void()> run;
    bool operator<(const Due& other) const { return at != other.at ? at > other.at : order > other.order; }
  };

  void schedule(milliseconds after_start, std::function<void()> run) {
    queue_.push(Due{start_ + after_start, order_++, std::move(run)});
  }
  void later(milliseconds after, std::function<void()> run) { queue_.push(Due{now_ + after, order_++, std::move(run)}); }
  milliseconds since_start() const { return std::chrono::duration_cast<milliseconds>(now_ - start_); }

  void handle(int desk, const RecoveryEvent& event) {
    for (const auto& action : desks_[desk].machine->handle(event)) perform(desk, action);
  }

  void load(int desk, const char* method) {
    auto& d = desks_[desk];
    const int request = ++d.generation;
    d.request = request;
    handle(desk, NavigationRequested{kPage, method});
    handle(desk, LoadStarted{kPage});
    ++arrivals_[since_start().count() / 1000];
    if (since_start() < server_.down_until) {
      d.request = 0;
      handle(desk, LoadFailed{LoadFault::Unreachable, kPage});
      return;
    }
    later(server_.answer_after, [this, desk, request] {
      if (desks_[desk].request != request) return;  // stopped meanwhile: the server's work is lost
      desks_[desk].request = 0;
      handle(desk, ResponseStarted{});
      handle(desk, LoadCommitted{kPage});
    });
  }

  void perform(int desk, const RecoveryAction& action) {
    auto& d = desks_[desk];
    if (const auto* start = std::get_if<StartTimer>(&action)) {
      const int generation = ++d.generation;
      d.timers[start->timer] = generation;
      later(start->after, [this, desk, timer = start->timer, generation] {
        if (desks_[desk].timers[timer] != generation) return;
        desks_[desk].timers[timer] = 0;
        handle(desk, TimerDue{timer});
      });
    } else if (const auto* cancel = std::get_if<CancelTimer>(&action)) {
      d.timers[cancel->timer] = 0;
    } else if (std::holds_alternative<LoadUrl>(action)) {
      later(0ms, [this, desk] { load(desk, "GET"); });
    } else if (const auto* page = std::get_if<ShowErrorPage>(&action)) {
      // Our page's own load, at once.
      later(0ms, [this, desk, url = page->url] {
        handle(desk, LoadStarted{url});
        handle(desk, LoadCommitted{url});
      });
    } else if (std::holds_alternative<StopLoad>(action)) {
      d.request = 0;
      later(0ms, [this, desk] { handle(desk, LoadFailed{LoadFault::Cancelled, kPage}); });
    }
  }

  ServerModel server_;
  std::mt19937_64 random_;
  std::vector<Desk> desks_;
  const Clock::time_point start_ = Clock::time_point{} + std::chrono::hours(1);
  Clock::time_point now_ = start_;
  std::priority_queue<Due> queue_;
  long order_ = 0;
  int actions_ = 0;
  std::map<long, int> arrivals_;
};

// The fixed schedule of before, as a model: the waits before each retry of a refused load.
milliseconds fixed_pause(unsigned attempt) {
  constexpr milliseconds kPauses[] = {1s, 2s, 5s, 10s, 30s};
  return attempt < 5 ? kPauses[attempt] : 30s;
}

struct Rates {
  int peak_second = 0;
  int peak_five_seconds = 0;
  double mean_per_second = 0;
};

// The loads in the minute from `from_second`, per second.
Rates minute_after(const std::map<long, int>& arrivals, long from_second) {
  Rates rates;
  int total = 0;
  std::vector<int> seconds(60, 0);
  for (int s = 0; s < 60; ++s) {
    const auto found = arrivals.find(from_second + s);
    seconds[s] = found == arrivals.end() ? 0 : found->second;
    total += seconds[s];
    rates.peak_second = std::max(rates.peak_second, seconds[s]);
  }
  for (int s = 0; s + 5 <= 60; ++s) {
    int five = 0;
    for (int k = 0; k < 5; ++k) five += seconds[s + k];
    rates.peak_five_seconds = std::max(rates.peak_five_seconds, five);
  }
  rates.mean_per_second = total / 60.0;
  return rates;
}

// (a) The server goes down for five minutes, cutting every desk off within the same few seconds
// (each desk's page load of that moment fails); then it answers as usual.
TEST(RecoveryFleet, AfterAnOutageTheDesksComeBackSpreadOverTheMinute) {
  constexpr milliseconds kDown = 300s;
  std::mt19937_64 random(7);
  std::uniform_int_distribution<long> first_load(0, 4'999);
  std::vector<milliseconds> loads;
  for (int i = 0; i < kDesks; ++i) loads.push_back(milliseconds(first_load(random)));

  Fleet fleet({.down_until = kDown}, 11);
  for (int i = 0; i < kDesks; ++i) fleet.user_loads(i, loads[i], "GET");
  const auto arrivals = fleet.run(kDown + 600s);
  const Rates jittered = minute_after(arrivals, kDown.count() / 1000);
  // During the outage, once every desk waits up to the cap: the server's steady load of retries.
  const Rates outage = minute_after(arrivals, 200);

  std::map<long, int> fixed_arrivals;
  for (const auto first : loads) {
    auto at = first;
    for (unsigned attempt = 0;; ++attempt) {
      ++fixed_arrivals[at.count() / 1000];
      if (at >= kDown) break;
      at += fixed_pause(attempt);
    }
  }
  const Rates fixed = minute_after(fixed_arrivals, kDown.count() / 1000);

  std::printf("fleet (a) %d desks, server down %lld s: first minute after it is back\n", kDesks,
              static_cast<long long>(kDown.count() / 1000));
  std::printf("  fixed 1,2,5,10,30 s: peak %d/s, peak %d per 5 s, mean %.0f/s, peak/mean %.2f\n", fixed.peak_second,
              fixed.peak_five_seconds, fixed.mean_per_second, fixed.peak_second / fixed.mean_per_second);
  std::printf("  full jitter, cap 60 s: peak %d/s, peak %d per 5 s, mean %.0f/s, peak/mean %.2f (5 s: %.2f); "
              "during the outage %.0f/s\n",
              jittered.peak_second, jittered.peak_five_seconds, jittered.mean_per_second,
              jittered.peak_second / jittered.mean_per_second,
              jittered.peak_five_seconds / 5.0 / jittered.mean_per_second, outage.mean_per_second);
  std::printf("  requests in all: %d for %d desks\n", fleet.requests(), kDesks);

  EXPECT_LE(jittered.peak_five_seconds / 5.0, 2.0 * jittered.mean_per_second);
  EXPECT_LE(jittered.peak_second, 1.5 * outage.mean_per_second);  // no surge above the outage's own load
  EXPECT_GT(fixed.peak_second, 4 * jittered.peak_second);
}

// (b) The server answers every load after 40 s; each desk's user asks for one page (half of
// them send a form) in the first minute.
TEST(RecoveryFleet, AnOverloadedServerGetsEachLoadOnce) {
  constexpr milliseconds kAnswer = 40s;
  Fleet fleet({.answer_after = kAnswer}, 13);
  std::mt19937_64 random(17);
  std::uniform_int_distribution<long> at(0, 59'999);
  for (int i = 0; i < kDesks; ++i) fleet.user_loads(i, milliseconds(at(random)), i % 2 ? "POST" : "GET");
  fleet.run(900s);
  const double per_action = static_cast<double>(fleet.requests()) / fleet.actions();

  // Before: a GET was cut after 30 s and retried on the fixed schedule, each retry cut again;
  // over the same 15 minutes (a form, cut the same way, came back as a GET).
  int fixed_requests = 0;
  for (milliseconds t{0}; t < 900s;) {
    ++fixed_requests;
    t += 30s + fixed_pause(static_cast<unsigned>(fixed_requests - 1));
  }
  std::printf("fleet (b) %d desks, every answer after %lld s, over 15 minutes\n", kDesks,
              static_cast<long long>(kAnswer.count() / 1000));
  std::printf("  fixed, cut at 30 s: %d requests per user action; now: %.2f (%d requests, %d actions)\n",
              fixed_requests, per_action, fleet.requests(), fleet.actions());
  EXPECT_EQ(fleet.requests(), fleet.actions());
}

}  // namespace
}  // namespace quendal::shell
