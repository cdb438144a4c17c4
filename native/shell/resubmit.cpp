/*
 * Judges a navigation before it starts: it goes on, raises the question, or is refused while one
 * is open. The open state lasts from the ask until answered() clears it.
 */
#include "shell/resubmit.hpp"

#include <utility>

#include "base/i18n.hpp"

namespace quendal::shell {

ResubmitWords resubmit_words() {
  namespace i18n = base::i18n;
  return {
      i18n::tr("Send the form again?"),
      i18n::tr("Send the form again?"),
      i18n::tr("This page is the answer to a form that was sent. Showing it again sends the form again, "
               "which may repeat what it did, for example post an invoice or a payment a second time."),
      i18n::tr("Send again"),
      i18n::tr("Cancel"),
  };
}

ResubmitTurn ResubmitQuestion::navigation(NavigationKind kind, bool posts) {
  // The exchange stands left of && so that the first navigation after the end clears the flag
  // whatever its kind.
  const bool reloads_ended_page = std::exchange(page_ended_, false) && kind == NavigationKind::other;
  const bool sends_again =
      kind == NavigationKind::form_resubmitted ||
      (posts && (kind == NavigationKind::back_forward || kind == NavigationKind::reload || reloads_ended_page));
  if (!sends_again) return ResubmitTurn::go_on;
  if (open_) return ResubmitTurn::refuse;
  open_ = true;
  return ResubmitTurn::ask;
}

}  // namespace quendal::shell
