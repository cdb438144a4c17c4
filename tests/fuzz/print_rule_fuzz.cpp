// The print rule of three web views, driven at random: pages calling print(), the user's Ctrl+P,
// the open dialog closed by printing or cancelling, navigations and steps of the clock, through
// a model of the glue that performs each machine's steps and fires its timer when due. Checked
// against the rule itself: never two dialogs at once; a page's dialog never opens within
// kHoldAfterCancel of the user's cancel of one it started in its document, nor while it is
// blocked after kCancelsUntilBlocked cancels in a row; a page's call opens at once when nothing
// stands in its way; a request kept waiting always has a timer or an open dialog to wake it, and
// opens in the end (delayed, never dropped but by the block or a navigation).
//   each byte  an event (low 3 bits) for a page (the next 2 bits); a clock step takes its length
//              from the byte after it
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "shell/print_policy.hpp"

namespace {

using namespace quendal::shell;
using TimePoint = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

constexpr int kPages = 3;
constexpr int kUser = -1;  // the user's own dialog (Ctrl+P)

struct Page {
  explicit Page(PagePrintMachine::Clock clock) : machine(std::move(clock)) {}
  PagePrintMachine machine;
  // The glue's state.
  std::optional<TimePoint> timer;
  bool waiting = false;
  int document = 0;
  // The rule's own reckoning.
  std::optional<TimePoint> hold_until;
  int cancels = 0;
  bool blocked = false;
};

struct Dialog {
  int page;
  int document;
};

class World {
 public:
  World() {
    pages_.reserve(kPages);
    for (int i = 0; i < kPages; ++i) pages_.emplace_back([this] { return now_; });
  }

  void page_calls(int i) {
    Page& page = pages_[i];
    const bool free = !dialog_ && !page.blocked && !page.waiting && !holding(page);
    const bool refused = page.blocked || page.waiting;
    const auto steps = page.machine.page_asks();
    if (refused && steps != PrintSteps{}) std::abort();
    if (free && !steps.open) std::abort();
    perform(i, steps);
  }

  void user_asks(int i) {
    const bool opens = pages_[i].machine.user_asks();
    if (opens == dialog_.has_value()) std::abort();
    if (opens) open_dialog(kUser);
  }

  void close(PrintOutcome outcome) {
    if (!dialog_) return;
    const Dialog closed = *dialog_;
    dialog_.reset();
    if (closed.page != kUser && closed.document == pages_[closed.page].document) {
      Page& page = pages_[closed.page];
      if (outcome == PrintOutcome::printed) {
        page.cancels = 0;
        page.hold_until.reset();
      } else {
        ++page.cancels;
        page.hold_until = now_ + PagePrintMachine::kHoldAfterCancel;
        if (page.cancels >= PagePrintMachine::kCancelsUntilBlocked) page.blocked = true;
      }
    }
    for (int j = 0; j < kPages; ++j) {
      const auto of = j == closed.page ? PrintDialogOf::this_page : PrintDialogOf::other;
      perform(j, pages_[j].machine.dialog_closed(of, outcome));
    }
  }

  void navigate(int i) {
    Page& page = pages_[i];
    ++page.document;
    page.cancels = 0;
    page.blocked = false;  // the hold runs on: it is a time
    perform(i, page.machine.navigated());
    if (page.waiting) std::abort();  // a new document's printing starts afresh
  }

  // Runs the clock on by `step`, firing each timer at its time, earliest first.
  void advance(milliseconds step) {
    const TimePoint until = now_ + step;
    for (;;) {
      int due = -1;
      for (int j = 0; j < kPages; ++j) {
        const auto& timer = pages_[j].timer;
        if (timer && *timer <= until && (due < 0 || *timer < *pages_[due].timer)) due = j;
      }
      if (due < 0) break;
      Page& page = pages_[due];
      now_ = std::max(now_, *page.timer);
      page.timer.reset();
      const bool opens = page.waiting && !dialog_ && !page.blocked && !holding(page);
      const auto steps = page.machine.timer_due();
      if (opens && !steps.open) std::abort();
      perform(due, steps);
    }
    now_ = until;
  }

  // Every dialog printed and time enough: no request is left waiting.
  void settle() {
    for (int round = 0; round < 4 * kPages; ++round) {
      close(PrintOutcome::printed);
      advance(PagePrintMachine::kHoldAfterCancel + milliseconds(1));
    }
    for (const auto& page : pages_) {
      if (page.waiting || page.machine.waiting()) std::abort();
    }
  }

 private:
  bool holding(const Page& page) const { return page.hold_until && now_ < *page.hold_until; }

  void open_dialog(int owner) {
    if (dialog_) std::abort();  // two dialogs at once
    if (owner != kUser && (pages_[owner].blocked || holding(pages_[owner]))) std::abort();
    dialog_ = Dialog{owner, owner == kUser ? 0 : pages_[owner].document};
    for (int j = 0; j < kPages; ++j) {
      pages_[j].machine.dialog_opened(j == owner ? PrintDialogOf::this_page : PrintDialogOf::other);
    }
  }

  // What the glue does with a machine's steps, in their order.
  void perform(int i, const PrintSteps& steps) {
    Page& page = pages_[i];
    if (steps.open) {
      open_dialog(i);
      page.waiting = false;
    }
    if (steps.keep) {
      if (page.waiting) std::abort();
      page.waiting = true;
    }
    if (steps.drop_waiting) page.waiting = false;
    if (steps.cancel_timer) page.timer.reset();
    if (steps.timer) page.timer = now_ + *steps.timer;
    if (page.waiting != page.machine.waiting()) std::abort();
    if (page.waiting && page.blocked) std::abort();
  }

 public:
  // After each event, once every machine has had it.
  void check_waiting_can_wake() const {
    if (dialog_) return;  // its close wakes them
    for (const auto& page : pages_) {
      if (page.waiting && !page.timer) std::abort();
    }
  }

  TimePoint now_{std::chrono::hours(1000)};
  std::vector<Page> pages_;
  std::optional<Dialog> dialog_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World world;
  for (std::size_t at = 0; at < size; ++at) {
    const int event = data[at] & 7;
    const int page = ((data[at] >> 3) & 3) % kPages;
    switch (event) {
      case 0:
      case 1: world.page_calls(page); break;
      case 2: world.user_asks(page); break;
      case 3: world.close(PrintOutcome::cancelled); break;
      case 4: world.close(PrintOutcome::printed); break;
      case 5: world.navigate(page); break;
      case 6:
        world.advance(milliseconds(at + 1 < size ? data[++at] * 23 : 0));
        break;
      case 7: world.advance(milliseconds(1)); break;
    }
    world.check_waiting_can_wake();
  }
  world.settle();
  return 0;
}
