#include "shell/resubmit.hpp"

namespace quendal::shell {

const ResubmitWords& resubmit_words() {
  static constexpr ResubmitWords words{
      "Send the form again?",
      "Send the form again?",
      "This page is the answer to a form that was sent. Showing it again sends the form again, "
      "which may repeat what it did, for example post an invoice or a payment a second time.",
      "Send again",
      "Cancel",
  };
  return words;
}

ResubmitTurn ResubmitQuestion::navigation(NavigationKind kind, bool posts) {
  const bool sends_again = kind == NavigationKind::form_resubmitted ||
                           (posts && (kind == NavigationKind::back_forward || kind == NavigationKind::reload));
  if (!sends_again) return ResubmitTurn::go_on;
  if (open_) return ResubmitTurn::refuse;
  open_ = true;
  return ResubmitTurn::ask;
}

}  // namespace quendal::shell
