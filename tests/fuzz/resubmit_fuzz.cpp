// The question before a form is sent again, over random navigations of every kind, posting or
// not, and answers that come or do not: a navigation that would send a form again never goes on
// unasked, one that would not is never held, and the question is asked only when none is open,
// a resubmission meanwhile refused, with the next one asked again once it is answered.
//   each byte  a navigation (kind in the low 3 bits, the POST flag in bit 3), or with bit 7 set
//              the open question answered (or its window gone)
#include <cstdint>
#include <cstdlib>

#include "shell/resubmit.hpp"

namespace {

using namespace quendal::shell;

constexpr NavigationKind kKinds[] = {NavigationKind::link_clicked, NavigationKind::form_submitted,
                                     NavigationKind::back_forward, NavigationKind::reload,
                                     NavigationKind::form_resubmitted, NavigationKind::other};

bool sends_again(NavigationKind kind, bool posts) {
  if (kind == NavigationKind::form_resubmitted) return true;
  return posts && (kind == NavigationKind::back_forward || kind == NavigationKind::reload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResubmitQuestion question;
  bool open = false;  // the question as the window shows it
  for (std::size_t at = 0; at < size; ++at) {
    if (data[at] & 0x80) {
      question.answered();
      open = false;
    } else {
      const auto kind = kKinds[(data[at] & 7) % 6];
      const bool posts = (data[at] & 8) != 0;
      const auto turn = question.navigation(kind, posts);
      if (!sends_again(kind, posts)) {
        if (turn != ResubmitTurn::go_on) std::abort();
      } else if (open) {
        if (turn != ResubmitTurn::refuse) std::abort();
      } else {
        if (turn != ResubmitTurn::ask) std::abort();
        open = true;
      }
    }
    if (question.open() != open) std::abort();
  }
  return 0;
}
