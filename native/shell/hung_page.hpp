#pragma once
// A page that stops answering does not take the window with it. The window's keys are normally
// reported by the page itself (js/window_keys.js), so while the page cannot run they would be
// lost: while the engine reports the page's web process unresponsive, and while a script dialog
// of the page is open, the window acts on its keys itself. A bar offers to wait or to reload,
// and a page that shows dialogs in a loop is offered to be stopped from showing more.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/window_keys.hpp"

namespace quendal::shell {

// What a window key pressed in the page does while the page does not answer.
enum class HungPageKey {
  page,               // left to the page: the key needs the page (find) or is not the window's
  end_page_then_act,  // the engine cannot reach a stuck page: its process is ended, then the key acts
  act,                // the key needs nothing of the page (F6 moves the keyboard)
  show_bar,           // the page cannot be printed while it is stuck: the bar says it does not answer
};
HungPageKey hung_page_key(WindowKeyAction action);

// What the pointer's back and forward buttons (8, 9) do on a stuck page, whose script cannot see
// them: on their release, as in a page that answers, a step back or forward; nothing else.
std::optional<WindowKeyAction> stuck_page_button(unsigned button, bool release);

// Whether a window key pressed while a script dialog of the page is open closes the dialog (as
// dismissed) and then acts: reload and history, so that a page showing dialogs in a loop can
// always be left.
bool leaves_dialog(WindowKeyAction action);

// The bar "This page is not responding": shown when the engine reports the page's process
// unresponsive, gone when it answers again. "Wait" hides it until the next report after the
// page has answered in between.
class HungPage {
 public:
  // The engine's "is-web-process-responsive" changed (or was read).
  void engine_reports(bool responsive);
  // The user chose "Wait".
  void wait() { waiting_ = true; }
  // A key that needs the page was pressed while it is stuck (Ctrl+P): the bar shows again.
  void remind() { waiting_ = false; }

  // Whether the page cannot take keys: the window acts on them itself.
  bool stuck() const { return !responsive_; }
  bool bar_shown() const { return !responsive_ && !waiting_; }

 private:
  bool responsive_ = true;
  bool waiting_ = false;
};

// The words of the bar, in the user's language.
struct HungPageWords {
  std::string text;
  std::string wait;
  std::string reload;
};
HungPageWords hung_page_words();

// What happens to a script dialog (alert, confirm, prompt) a page asks for.
enum class DialogTurn {
  show,            // shown as it is
  show_with_stop,  // shown with the choice to stop the page's further dialogs
  dismiss,         // answered at once as dismissed: alert returns, confirm false, prompt null
  dismiss_and_end_page,  // the page went on with its dialogs after the user left it: it loops;
                         // answered as dismissed, its process ended and the user's key redone
};

// Who answers a script dialog the page asks for, before the gate below counts it. The engine's
// own: its before-unload question ("leave this page?"), and every dialog of a view a web driver
// controls (the driver answers them through the engine). A dialog asked while ours is open is
// dismissed at once, uncounted: the page waits for its open dialog, so it is no call of the
// page's own script.
enum class DialogHandler { engine, dismiss, gate };
DialogHandler dialog_handler(bool before_unload, bool controlled_by_automation, bool ours_open);

// Script dialogs of one view's current document. From the third dialog within ten seconds the
// dialog offers to stop the page's dialogs: two in a row are ordinary work (a confirm "Delete
// this order?" then an alert "Deleted"), a third before the user has had time to read them is a
// loop. A choice to stop lasts until the next main-frame document.
class ScriptDialogGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kOfferFrom = 3;
  static constexpr std::chrono::seconds kWithin{10};

  explicit ScriptDialogGate(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // The page asks for a dialog.
  DialogTurn page_asks();
  // The user chose "Don't let this page show more dialogs".
  void stop_chosen() { stopped_ = true; }
  // A window key left the open dialog (leaves_dialog): the dialog was dismissed and `action` asked
  // of the engine. A dialog the page asks for before the navigation reaches the page means its
  // script never yields: dismiss_and_end_page, once; `leaving()`, read before, says which key to
  // redo.
  void user_left(WindowKeyAction action) { leaving_ = action; }
  std::optional<WindowKeyAction> leaving() const { return leaving_; }
  // A main-frame navigation reached its decision: the page's script has yielded.
  void navigation_decided() { leaving_.reset(); }
  // A new main-frame document: its dialogs are counted afresh and may show again.
  void document_changed();

 private:
  Clock clock_;
  std::deque<std::chrono::steady_clock::time_point> recent_;
  bool stopped_ = false;
  std::optional<WindowKeyAction> leaving_;
};

// The words of a script dialog of ours: the title names who shows it (the page's host, with its
// port when it is not the scheme's default), the choice that stops the page's dialogs, the buttons.
struct ScriptDialogWords {
  std::string title;
  std::string stop;
  std::string ok;
  std::string cancel;
};
ScriptDialogWords script_dialog_words(std::string_view page_uri);

}  // namespace quendal::shell
