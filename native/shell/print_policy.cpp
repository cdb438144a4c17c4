#include "shell/print_policy.hpp"

#include <algorithm>
#include <filesystem>

#include "base/i18n.hpp"
#include "shell/download_names.hpp"

namespace quendal::shell {

namespace i18n = base::i18n;

namespace {

// A wait in whole milliseconds, never shorter than the time left: a timer that ends a moment
// early would find the hold still running.
std::chrono::milliseconds rounded_up(std::chrono::steady_clock::duration wait) {
  return std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, std::chrono::steady_clock::duration::zero()));
}

PrintSteps opening() {
  PrintSteps steps;
  steps.open = true;
  return steps;
}

}  // namespace

PrintSteps PagePrintMachine::page_asks() {
  if (blocked_ || waiting_) return {};
  if (open_dialogs_ == 0 && (!hold_until_ || clock_() >= *hold_until_)) return opening();
  waiting_ = true;
  PrintSteps steps = schedule_waiting();
  steps.keep = true;
  return steps;
}

void PagePrintMachine::dialog_opened(PrintDialogOf of) {
  ++open_dialogs_;
  if (of == PrintDialogOf::this_page) {
    page_dialog_open_ = true;
    page_dialog_of_old_document_ = false;
  }
}

PrintSteps PagePrintMachine::dialog_closed(PrintDialogOf of, PrintOutcome outcome) {
  if (open_dialogs_ > 0) --open_dialogs_;
  PrintSteps steps;
  // A dialog of the document before the last navigation says nothing about this one.
  const bool counts = of == PrintDialogOf::this_page && page_dialog_open_ && !page_dialog_of_old_document_;
  if (of == PrintDialogOf::this_page) page_dialog_open_ = false;
  if (counts && outcome == PrintOutcome::printed) {
    cancels_in_a_row_ = 0;
    hold_until_.reset();
  } else if (counts) {
    ++cancels_in_a_row_;
    hold_until_ = clock_() + kHoldAfterCancel;
    if (cancels_in_a_row_ >= kCancelsUntilBlocked) {
      blocked_ = true;
      if (waiting_) {
        waiting_ = false;
        steps.drop_waiting = true;
        steps.cancel_timer = true;
      }
      if (!notice_shown_) {
        notice_shown_ = true;
        steps.show_blocked_notice = true;
      }
      return steps;
    }
  }
  if (waiting_) steps.timer = schedule_waiting().timer;
  return steps;
}

PrintSteps PagePrintMachine::timer_due() {
  if (!waiting_) return {};
  if (open_dialogs_ == 0 && (!hold_until_ || clock_() >= *hold_until_)) {
    waiting_ = false;
    return opening();
  }
  return schedule_waiting();
}

PrintSteps PagePrintMachine::navigated() {
  PrintSteps steps;
  if (waiting_) {
    steps.drop_waiting = true;
    steps.cancel_timer = true;
  }
  if (notice_shown_) steps.hide_blocked_notice = true;
  waiting_ = false;
  blocked_ = false;
  notice_shown_ = false;
  cancels_in_a_row_ = 0;
  if (page_dialog_open_) page_dialog_of_old_document_ = true;
  return steps;
}

PrintSteps PagePrintMachine::schedule_waiting() {
  // While a dialog is open its close schedules the request: no timer runs meanwhile.
  PrintSteps steps;
  if (open_dialogs_ > 0) {
    steps.cancel_timer = true;
  } else {
    steps.timer = rounded_up(hold_until_ ? *hold_until_ - clock_() : std::chrono::steady_clock::duration::zero());
  }
  return steps;
}

std::string print_blocked_text() {
  // TRANSLATORS: a bar above a page that opened the print dialog again and again; Ctrl+P is the
  // window's print key, written as the keyboard shows it.
  return i18n::tr(
      "This page tried to print several times. It cannot open the print dialog again until you leave it; "
      "Ctrl+P still prints.");
}

std::string print_blocked_dismiss_label() {
  // TRANSLATORS: the button that hides a bar once it has been read.
  return i18n::tr("OK");
}

std::string print_file_path(std::string_view directory, std::string_view page_title) {
  const auto blank = page_title.find_first_not_of(" \t\r\n");
  std::string name = safe_download_name(blank == std::string_view::npos ? std::string_view("page") : page_title);
  // The dialog adds no extension of its own, and a title like "Invoice 12.pdf" keeps its name.
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0) name += ".pdf";
  return (std::filesystem::path(std::string(directory)) / name).string();
}

}  // namespace quendal::shell
