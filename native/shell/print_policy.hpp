#pragma once
// When a page may open the print dialog, and where printing to a file goes.
//
// A page's own window.print() opens the dialog only after a user action in the page (a click or
// a key within the last few seconds), and each action lets one dialog open, never more, and
// only while no print dialog is open. So a page that calls print() in a loop cannot keep the
// window behind dialogs. The user's own print (Ctrl+P) always opens it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quendal::shell {

class PagePrintGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long after a click or key a page's print() still counts as the user's wish.
  static constexpr std::chrono::seconds kActionLasts{5};

  explicit PagePrintGate(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // A real click or key press in the page (the toolkit's, which a page cannot make).
  void user_acted() { action_at_ = clock_(); }
  // The page asks to print: whether the dialog opens. A yes uses up the action.
  bool page_asks();
  // A print dialog opened or closed, whoever asked for it. The action that led to a dialog is
  // used up by it: a Ctrl+P typed into the page does not also let the page print afterwards.
  void dialog_opened() {
    ++open_dialogs_;
    action_at_.reset();
  }
  void dialog_closed() {
    if (open_dialogs_ > 0) --open_dialogs_;
  }

 private:
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> action_at_;
  int open_dialogs_ = 0;
};

// The file that printing to a file proposes: the page's title made a safe file name, ".pdf",
// in `directory` (the download directory). A page without a title is "page.pdf".
std::string print_file_path(std::string_view directory, std::string_view page_title);

}  // namespace quendal::shell
