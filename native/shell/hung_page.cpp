/*
 * Turns window keys, pointer buttons, responsiveness reports and dialog requests into decisions,
 * which the caller has to carry out. For a script dialog, dialog_handler comes first, and
 * page_asks follows only on its answer gate, because page_asks records the request. HungPage and
 * ScriptDialogGate keep separate state.
 */
#include "shell/hung_page.hpp"

#include "base/i18n.hpp"
#include "base/url.hpp"

namespace quendal::shell {

HungPageKey hung_page_key(WindowKeyAction action) {
  using Action = WindowKeyAction;
  switch (action) {
    case Action::reload:
    case Action::reload_bypassing_cache:
    case Action::go_back:
    case Action::go_forward:
      return HungPageKey::end_page_then_act;
    case Action::focus_next_pane:
    case Action::focus_previous_pane:
      return HungPageKey::act;
    case Action::print:
      return HungPageKey::show_bar;
    case Action::open_find:
    case Action::find_next:
    case Action::find_previous:
    case Action::none:
      break;
  }
  return HungPageKey::page;
}

std::optional<WindowKeyAction> stuck_page_button(unsigned button, bool release) {
  if (!release) return std::nullopt;
  if (button == 8) return WindowKeyAction::go_back;
  if (button == 9) return WindowKeyAction::go_forward;
  return std::nullopt;
}

bool leaves_dialog(WindowKeyAction action) {
  using Action = WindowKeyAction;
  return action == Action::reload || action == Action::reload_bypassing_cache || action == Action::go_back ||
         action == Action::go_forward;
}

void HungPage::engine_reports(bool responsive) {
  // Only a page that answered in between is shown stuck afresh: a repeated report keeps "Wait".
  if (!responsive && responsive_) waiting_ = false;
  // Stored last, because the test above compares with the previous report.
  responsive_ = responsive;
}

HungPageWords hung_page_words() {
  namespace i18n = base::i18n;
  return {i18n::tr("This page is not responding"), i18n::tr("Wait"), i18n::tr("Reload")};
}

DialogHandler dialog_handler(bool before_unload, bool controlled_by_automation, bool ours_open) {
  // Tested before ours_open, so these dialogs reach the engine even while one of ours is open.
  if (before_unload || controlled_by_automation) return DialogHandler::engine;
  return ours_open ? DialogHandler::dismiss : DialogHandler::gate;
}

DialogTurn ScriptDialogGate::page_asks() {
  // Comes before stopped_, so a page being left is ended even when its dialogs were already
  // stopped.
  if (leaving_) {
    leaving_.reset();  // the key is redone once, on a page process of its own
    return DialogTurn::dismiss_and_end_page;
  }
  if (stopped_) return DialogTurn::dismiss;
  const auto now = clock_();
  while (!recent_.empty() && now - recent_.front() >= kWithin) recent_.pop_front();
  // The request counts itself: at 0, 4 and 9 s the third makes three and offers the stop; at 0, 4
  // and 10 s the first has expired and two remain.
  recent_.push_back(now);
  return static_cast<int>(recent_.size()) >= kOfferFrom ? DialogTurn::show_with_stop : DialogTurn::show;
}

void ScriptDialogGate::document_changed() {
  recent_.clear();
  stopped_ = false;
  // Left set, it would end the new document's process at its first dialog.
  leaving_.reset();
}

ScriptDialogWords script_dialog_words(std::string_view page_uri) {
  namespace i18n = base::i18n;
  const auto url = base::Url::parse(page_uri);
  std::string title;
  // An unparsable address or one without a host gets the general title. For https, 5 + 3
  // characters are cut, "://" included.
  if (url && url->has_host && !url->host.empty()) {
    // The origin without its scheme: the host, with its port when it is not the scheme's default.
    const std::string host = url->origin().substr(url->scheme.size() + 3);
    title = i18n::fill(i18n::tr("{host} says"), {{"host", host}});
  } else {
    title = i18n::tr("This page says");
  }
  return {std::move(title), i18n::tr("Don't let this page show more dialogs"), i18n::tr("OK"), i18n::tr("Cancel")};
}

}  // namespace quendal::shell
