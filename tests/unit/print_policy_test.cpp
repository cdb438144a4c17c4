// When a page's print() opens the print dialog, and where printing to a file goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "shell/print_policy.hpp"

namespace quendal::shell {
namespace {

// A desk over time, a millisecond at a time: the page calls print() at given moments (or in a
// loop), the user answers each dialog after a while, presses Ctrl+P, and pages are left. It
// performs the machine's steps as the glue does and notes every dialog that opens.
struct PrintDesk {
  std::vector<int> prints{};           // when the page calls print(), in ms
  int loop_every = 0;                  // a print() loop from 0 ms, every this many ms (0: none)
  std::vector<int> navigations{};      // new documents
  std::vector<int> ctrl_p{};           // the user's Ctrl+P
  int user_takes = 300;                // until the user answers a dialog
  std::string answers{};               // 'p' prints, anything else cancels; cancels when used up
  int run_for = 60'000;

  struct Seen {
    std::string dialogs;  // "page@0 user@20000 …"
    int notices = 0;      // times the notice was shown
  };

  Seen run() const {
    using std::chrono::milliseconds;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    PagePrintMachine machine{[&] { return now; }};
    Seen seen;
    std::optional<std::chrono::steady_clock::time_point> timer, closes;
    std::optional<PrintDialogOf> open;
    bool notice_up = false;
    bool kept = false;  // the glue holds the page's waiting request
    std::size_t answered = 0;
    const auto at = [](const std::vector<int>& times, int t) {
      return std::find(times.begin(), times.end(), t) != times.end();
    };
    const auto open_dialog = [&](PrintDialogOf of, int t) {
      if (open) ADD_FAILURE() << "a second dialog at " << t << " ms";
      open = of;
      machine.dialog_opened(of);
      if (!seen.dialogs.empty()) seen.dialogs += " ";
      seen.dialogs += (of == PrintDialogOf::this_page ? "page@" : "user@") + std::to_string(t);
      closes = now + milliseconds(user_takes);
    };
    // `asked`: the steps answer a print() of the page, not another event.
    const auto perform = [&](const PrintSteps& steps, int t, bool asked = false) {
      EXPECT_FALSE(steps.open && steps.keep);
      if (steps.drop_waiting) kept = false;
      if (steps.keep) {
        EXPECT_TRUE(asked && !kept) << t << " ms";
        kept = true;
      }
      if (steps.open && !asked) {
        EXPECT_TRUE(kept) << "nothing waits to open at " << t << " ms";
        kept = false;
      }
      EXPECT_EQ(kept, machine.waiting()) << t << " ms";
      if (steps.cancel_timer) timer.reset();
      if (steps.timer) timer = now + *steps.timer;
      if (steps.hide_blocked_notice) notice_up = false;
      if (steps.show_blocked_notice) {
        EXPECT_FALSE(notice_up) << "the notice again at " << t << " ms";
        notice_up = true;
        ++seen.notices;
      }
      if (steps.open) open_dialog(PrintDialogOf::this_page, t);
    };
    for (int t = 0; t <= run_for; ++t, now += milliseconds(1)) {
      if (closes && now >= *closes) {
        const bool printed = answered < answers.size() && answers[answered] == 'p';
        ++answered;
        const PrintDialogOf of = *open;
        open.reset();
        closes.reset();
        perform(machine.dialog_closed(of, printed ? PrintOutcome::printed : PrintOutcome::cancelled), t);
      }
      if (timer && now >= *timer) {
        timer.reset();
        perform(machine.timer_due(), t);
      }
      if (at(navigations, t)) perform(machine.navigated(), t);
      if (at(ctrl_p, t) && machine.user_asks()) open_dialog(PrintDialogOf::other, t);
      if (at(prints, t) || (loop_every > 0 && t % loop_every == 0)) perform(machine.page_asks(), t, true);
      // A waiting request is never forgotten: a dialog's close or a timer opens it.
      if (kept && !open && !timer) ADD_FAILURE() << "a request waits for nothing at " << t << " ms";
    }
    return seen;
  }
};

TEST(PagePrintMachine, APageMayPrintWithoutAUserActionButNotKeepTheWindowBehindDialogs) {
  const struct {
    const char* name;
    PrintDesk desk;
    const char* dialogs;
    int notices;
  } cases[] = {
      {"print() after a fetch of 45 s", {.prints = {45'000}}, "page@45000", 0},
      {"a print view's onload after a slow navigation", {.prints = {20'000}, .navigations = {0}}, "page@20000", 0},
      // Cancelled at once each time: 2 s after the first and the second cancel, then no more.
      {"a print() loop, every 100 ms, the user cancelling", {.loop_every = 100}, "page@0 page@2300 page@4600", 1},
      {"the loop again after a navigation",
       {.loop_every = 100, .navigations = {10'000}},
       "page@0 page@2300 page@4600 page@10000 page@12300 page@14600",
       2},
      {"a printed dialog starts the row of cancels over",
       {.loop_every = 100, .answers = "ccpccc"},
       "page@0 page@2300 page@4600 page@4900 page@7200 page@9500",
       1},
      {"a dialog of the document before the navigation does not count",
       {.loop_every = 100, .navigations = {4'700}},
       "page@0 page@2300 page@4600 page@4900 page@7200 page@9500",
       1},
      {"print() while Ctrl+P's dialog is open waits for it; a second one is refused",
       {.prints = {1'000, 1'500}, .ctrl_p = {0}, .user_takes = 3'000},
       "user@0 page@3000",
       0},
      {"a navigation drops the waiting request", {.prints = {0, 1'000}, .navigations = {1'500}}, "page@0", 0},
      {"the hold after a cancel runs on across a navigation",
       {.prints = {0, 1'000, 2'000}, .navigations = {1'500}},
       "page@0 page@2300",
       0},
      {"Ctrl+P prints after the page is blocked",
       {.loop_every = 100, .ctrl_p = {20'000}},
       "page@0 page@2300 page@4600 user@20000",
       1},
      {"cancels of Ctrl+P's dialogs are not the page's",
       {.prints = {3'000}, .ctrl_p = {0, 1'000, 2'000}},
       "user@0 user@1000 user@2000 page@3000",
       0},
      {"Ctrl+P while the page's dialog is open opens none",
       {.prints = {0}, .ctrl_p = {1'000}, .user_takes = 3'000},
       "page@0",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = c.desk.run();
    EXPECT_EQ(seen.dialogs, c.dialogs);
    EXPECT_EQ(seen.notices, c.notices);
  }
}

// Two windows: a page's print() while the other window's dialog is open waits for it, and that
// dialog's cancel is not this page's.
TEST(PagePrintMachine, APrintWaitsForAnotherWindowsDialog) {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  PagePrintMachine first{[&] { return now; }}, second{[&] { return now; }};
  ASSERT_TRUE(first.page_asks().open);
  first.dialog_opened(PrintDialogOf::this_page);
  second.dialog_opened(PrintDialogOf::other);
  const PrintSteps kept = second.page_asks();
  EXPECT_TRUE(kept.keep && !kept.open && !kept.timer);
  EXPECT_FALSE(second.user_asks());
  EXPECT_FALSE(first.dialog_closed(PrintDialogOf::this_page, PrintOutcome::cancelled).timer);
  EXPECT_EQ(second.dialog_closed(PrintDialogOf::other, PrintOutcome::cancelled).timer, std::chrono::milliseconds(0));
  EXPECT_TRUE(second.timer_due().open);
  EXPECT_FALSE(second.waiting());
}

TEST(PrintFile, NamedAfterThePageTitleInTheGivenDirectory) {
  const struct {
    const char* title;
    const char* path;
  } cases[] = {
      {"Invoices - Demo ERP", "/home/ada/Downloads/Invoices - Demo ERP.pdf"},
      {"Invoice 12.pdf", "/home/ada/Downloads/Invoice 12.pdf"},
      {"../../etc/passwd", "/home/ada/Downloads/passwd.pdf"},
      {"Orders\x01" "today", "/home/ada/Downloads/Orders_today.pdf"},
      {"", "/home/ada/Downloads/page.pdf"},
      {"   ", "/home/ada/Downloads/page.pdf"},
      {".hidden", "/home/ada/Downloads/hidden.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(print_file_path("/home/ada/Downloads", c.title), c.path) << c.title;
}

}  // namespace
}  // namespace quendal::shell
