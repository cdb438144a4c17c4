#pragma once
// A form is never sent again without asking: before the engine resubmits a form (a reload of
// the answer to a POST, or a step back or forward into one), the window asks, and only "Send
// again" lets the form go. One question at a time: a resubmission asked for while the question
// is open is refused.

#include <string_view>

namespace quendal::shell {

// The engine's kinds of navigation, as the glue reads them.
enum class NavigationKind { link_clicked, form_submitted, back_forward, reload, form_resubmitted, other };

// The words of the question, in the user's language; every text the user sees of it is here.
// They live as long as the process (the catalogue's strings, or the program's own).
struct ResubmitWords {
  std::string_view title;
  std::string_view question;
  std::string_view explanation;
  std::string_view send_again;
  std::string_view cancel;
};
ResubmitWords resubmit_words();

enum class ResubmitTurn { go_on, ask, refuse };

class ResubmitQuestion {
 public:
  // What to do with a navigation before it starts; `posts` says whether its request is a POST.
  // The engine marks a reload of a POST's answer as a resubmission, but a step back or forward
  // into one (when the page is not kept in the back/forward cache) only as a history move that
  // posts.
  ResubmitTurn navigation(NavigationKind kind, bool posts);
  // The page's process ended (it crashed, or the window ended a stuck page). The engine reports
  // the next load of the page, a reload or a step in history, as "other": the first navigation
  // after the end that posts is a resubmission whatever its kind.
  void page_ended() { page_ended_ = true; }
  // The question was answered (or its window went away): the next one may be asked.
  void answered() { open_ = false; }
  bool open() const { return open_; }

 private:
  bool open_ = false;
  bool page_ended_ = false;
};

}  // namespace quendal::shell
