#pragma once
// When a page's window.print() opens the print dialog, and where printing to a file goes.
//
// A page prints without a user action, as a browser lets it: a "Print invoice" that first
// fetches its data for a minute, or a print view whose onload prints after a slow navigation,
// opens the dialog. What a page cannot do is keep the window behind dialogs:
// - Never two dialogs at once. A page's print() while any print dialog is open (its own, the
//   user's Ctrl+P, another window's) is kept as the one waiting request, and a further call while
//   one waits is refused. The waiting request opens when the dialog closes.
// - After the user cancels a dialog the page started, the page's next one waits 2 s (delayed,
//   not dropped). After the third cancel in a row the page cannot start printing until the next
//   navigation (a new document), and the window says so once.
// - A dialog the page started that the user prints ends the row of cancels.
// - The user's own print (Ctrl+P) opens the dialog whenever none is open; its cancel is not the
//   page's and does not count.
//
// A mainstream browser waits 2 s after each of the first three cancels, then 4, 8, 16 and 32 s.
// Here the third cancel in a row ends the page's printing for the document, and a new document
// starts a new row, so the longer waits are never reached and are not kept.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quendal::shell {

// Whose print dialog opened or closed, as one page's machine sees it.
enum class PrintDialogOf {
  this_page,  // started by this page's print()
  other,      // the user's Ctrl+P, or another window's page
};

enum class PrintOutcome { printed, cancelled };

// What the glue does after an event, in this order.
struct PrintSteps {
  bool open = false;               // open the page's dialog now: for the request just made, or the waiting one
  bool keep = false;               // keep the request just made as the waiting one
  bool drop_waiting = false;       // forget the waiting request
  bool cancel_timer = false;       // stop the running timer
  std::optional<std::chrono::milliseconds> timer;  // call timer_due() after this long, replacing a running one
  bool show_blocked_notice = false;  // say that the page cannot print until it is left
  bool hide_blocked_notice = false;
  friend bool operator==(const PrintSteps&, const PrintSteps&) = default;
};

// The printing of one web view's page. Every dialog of the program is reported to every view's
// machine, so that none opens while another is up.
class PagePrintMachine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long the page's next dialog waits after the user cancelled one it started.
  static constexpr std::chrono::seconds kHoldAfterCancel{2};
  // The cancels in a row after which the page cannot print until the next navigation.
  static constexpr int kCancelsUntilBlocked = 3;

  explicit PagePrintMachine(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // The page called print(): `open`, `keep`, or nothing (refused).
  PrintSteps page_asks();
  // The user pressed Ctrl+P: whether the dialog opens (no dialog is open).
  bool user_asks() const { return open_dialogs_ == 0; }
  // A print dialog opened or closed, whoever asked for it.
  void dialog_opened(PrintDialogOf of);
  PrintSteps dialog_closed(PrintDialogOf of, PrintOutcome outcome);
  // The timer asked for by a step ran out.
  PrintSteps timer_due();
  // The main frame committed a new document: its printing starts afresh. The hold after a
  // cancel is a time, and it runs on: a page cannot shorten it by reloading itself.
  PrintSteps navigated();

  bool waiting() const { return waiting_; }

 private:
  // The timer or the opening for a waiting request, once nothing stands in its way but time.
  PrintSteps schedule_waiting();

  Clock clock_;
  int open_dialogs_ = 0;
  bool page_dialog_open_ = false;
  bool page_dialog_of_old_document_ = false;  // a navigation came while the page's dialog was up
  bool waiting_ = false;
  int cancels_in_a_row_ = 0;
  std::optional<std::chrono::steady_clock::time_point> hold_until_;
  bool blocked_ = false;
  bool notice_shown_ = false;
};

// The words of the notice after a page is blocked, and its one button.
std::string print_blocked_text();
std::string print_blocked_dismiss_label();

// The file that printing to a file proposes: the page's title made a safe file name, ".pdf",
// in `directory` (the download directory). A page without a title is "page.pdf".
std::string print_file_path(std::string_view directory, std::string_view page_title);

}  // namespace quendal::shell
