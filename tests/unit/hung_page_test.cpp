// The window's decisions for a page that does not answer: which keys act without it, the bar's
// states, and the script dialogs of a page that shows them in a loop.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shell/hung_page.hpp"

namespace quendal::shell {
namespace {

using namespace std::chrono_literals;
using Action = WindowKeyAction;

TEST(HungPage, EachWindowKeyActsWithoutThePageOnlyWhenItNeedsNothingOfIt) {
  const struct {
    Action action;
    HungPageKey while_stuck;
    bool leaves_a_dialog;
  } cases[] = {
      {Action::reload, HungPageKey::end_page_then_act, true},
      {Action::reload_bypassing_cache, HungPageKey::end_page_then_act, true},
      {Action::go_back, HungPageKey::end_page_then_act, true},
      {Action::go_forward, HungPageKey::end_page_then_act, true},
      {Action::focus_next_pane, HungPageKey::act, false},
      {Action::focus_previous_pane, HungPageKey::act, false},
      {Action::print, HungPageKey::show_bar, false},
      {Action::open_find, HungPageKey::page, false},
      {Action::find_next, HungPageKey::page, false},
      {Action::find_previous, HungPageKey::page, false},
      {Action::none, HungPageKey::page, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hung_page_key(c.action), c.while_stuck) << static_cast<int>(c.action);
    EXPECT_EQ(leaves_dialog(c.action), c.leaves_a_dialog) << static_cast<int>(c.action);
  }
}

TEST(HungPage, ThePointersHistoryButtonsMoveOnTheirRelease) {
  const struct {
    unsigned button;
    bool release;
    std::optional<Action> action;
  } cases[] = {
      {8, true, Action::go_back}, {9, true, Action::go_forward}, {8, false, std::nullopt},
      {9, false, std::nullopt},   {1, true, std::nullopt},       {3, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stuck_page_button(c.button, c.release), c.action) << c.button << " release " << c.release;
  }
}

// Steps: 'u' unresponsive, 'r' responsive, 'w' Wait, 'p' Ctrl+P; after each, whether the page
// is stuck and whether the bar shows.
TEST(HungPage, TheBarShowsWhileThePageIsStuckUntilWaitOrAnAnswer) {
  const struct {
    const char* steps;
    const char* stuck;
    const char* bar;
  } cases[] = {
      {"u", "1", "1"},
      {"ur", "10", "10"},
      {"uw", "11", "10"},
      {"uwu", "111", "100"},   // a repeated report keeps the Wait
      {"uwru", "1101", "1001"},  // an answer in between: stuck afresh
      {"uwp", "111", "101"},   // Ctrl+P on a stuck page shows the bar again
      {"r", "0", "0"},
      {"p", "0", "0"},
      {"w", "0", "0"},
      {"wu", "01", "01"},
  };
  for (const auto& c : cases) {
    HungPage page;
    std::string stuck, bar;
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'u': page.engine_reports(false); break;
        case 'r': page.engine_reports(true); break;
        case 'w': page.wait(); break;
        case 'p': page.remind(); break;
      }
      stuck += page.stuck() ? '1' : '0';
      bar += page.bar_shown() ? '1' : '0';
    }
    EXPECT_EQ(stuck, c.stuck) << c.steps;
    EXPECT_EQ(bar, c.bar) << c.steps;
  }
}

TEST(HungPage, TheBarsWords) {
  const auto words = hung_page_words();
  EXPECT_EQ(words.text, "This page is not responding");
  EXPECT_EQ(words.wait, "Wait");
  EXPECT_EQ(words.reload, "Reload");
}

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  ScriptDialogGate::Clock clock() {
    return [this] { return now; };
  }
};

// Dialogs asked for at these seconds since the document loaded; the turn of each.
TEST(ScriptDialogGate, TheEnginesOwnDialogsAndOneAskedWhileOursIsOpenNeverReachTheGate) {
  using enum DialogHandler;
  const struct {
    bool before_unload, automated, ours_open;
    DialogHandler handler;
  } cases[] = {
      {false, false, false, gate},   {false, false, true, dismiss}, {true, false, false, engine},
      {true, false, true, engine},   {false, true, false, engine},  {false, true, true, engine},
      {true, true, false, engine},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialog_handler(c.before_unload, c.automated, c.ours_open), c.handler)
        << "before unload " << c.before_unload << ", automated " << c.automated << ", ours open " << c.ours_open;
  }
}

TEST(ScriptDialogGate, FromTheThirdDialogWithinTenSecondsThePageMayBeStopped) {
  using Turn = DialogTurn;
  const struct {
    std::vector<int> at;
    std::vector<Turn> turns;
  } cases[] = {
      {{0, 0, 0, 0}, {Turn::show, Turn::show, Turn::show_with_stop, Turn::show_with_stop}},
      {{0, 5, 9}, {Turn::show, Turn::show, Turn::show_with_stop}},
      {{0, 5, 10}, {Turn::show, Turn::show, Turn::show}},  // the first is ten seconds old
      {{0, 20, 40, 60}, {Turn::show, Turn::show, Turn::show, Turn::show}},
      {{0, 1, 30, 31, 32}, {Turn::show, Turn::show, Turn::show, Turn::show, Turn::show_with_stop}},
  };
  for (const auto& c : cases) {
    FakeClock time;
    ScriptDialogGate gate(time.clock());
    std::vector<Turn> turns;
    for (const int second : c.at) {
      time.now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(second);
      turns.push_back(gate.page_asks());
    }
    EXPECT_EQ(turns, c.turns) << testing::PrintToString(c.at);
  }
}

TEST(ScriptDialogGate, AStoppedPagesDialogsAreDismissedUntilTheNextDocument) {
  FakeClock time;
  ScriptDialogGate gate(time.clock());
  for (int i = 0; i < 3; ++i) gate.page_asks();
  gate.stop_chosen();
  time.now += 1h;  // however long the page waits
  EXPECT_EQ(gate.page_asks(), DialogTurn::dismiss);
  gate.navigation_decided();  // a navigation alone does not end the stop: its document does
  EXPECT_EQ(gate.page_asks(), DialogTurn::dismiss);
  gate.document_changed();
  EXPECT_EQ(gate.page_asks(), DialogTurn::show);
  EXPECT_EQ(gate.page_asks(), DialogTurn::show);  // counted afresh
}

// After a window key left a dialog, the next dialog before the navigation reaches its decision
// means the page's script never yields; after the decision, dialogs are the page's again.
TEST(ScriptDialogGate, ADialogBeforeTheUsersNavigationIsDecidedEndsThePage) {
  const struct {
    const char* steps;  // 'd' a dialog asked for, 'k' a window key left it, 'n' navigation decided, 'c' new document
    std::vector<DialogTurn> turns;
    std::optional<Action> leaving_at_end;
  } cases[] = {
      {"dk", {DialogTurn::show}, Action::go_back},
      {"dkd", {DialogTurn::show, DialogTurn::dismiss_and_end_page}, std::nullopt},
      {"dkdd", {DialogTurn::show, DialogTurn::dismiss_and_end_page, DialogTurn::show}, std::nullopt},
      {"dknd", {DialogTurn::show, DialogTurn::show}, std::nullopt},
      {"dkcd", {DialogTurn::show, DialogTurn::show}, std::nullopt},
      {"dd", {DialogTurn::show, DialogTurn::show}, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeClock time;
    ScriptDialogGate gate(time.clock());
    std::vector<DialogTurn> turns;
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'd': turns.push_back(gate.page_asks()); break;
        case 'k': gate.user_left(Action::go_back); break;
        case 'n': gate.navigation_decided(); break;
        case 'c': gate.document_changed(); break;
      }
    }
    EXPECT_EQ(turns, c.turns) << c.steps;
    EXPECT_EQ(gate.leaving(), c.leaving_at_end) << c.steps;
  }
}

TEST(ScriptDialogWords, TheTitleNamesTheHostThatShowsTheDialog) {
  const struct {
    const char* uri;
    const char* title;
  } cases[] = {
      {"https://erp.example.com/orders", "erp.example.com says"},
      {"https://erp.example.com:443/orders", "erp.example.com says"},
      {"https://127.0.0.1:8443/login", "127.0.0.1:8443 says"},
      {"http://[::1]:8080/", "[::1]:8080 says"},
      {"quendal://localhost/index.html", "localhost says"},
      {"about:blank", "This page says"},
      {"data:text/html,<b>x</b>", "This page says"},
      {"", "This page says"},
  };
  for (const auto& c : cases) EXPECT_EQ(script_dialog_words(c.uri).title, c.title) << c.uri;
  const auto words = script_dialog_words("https://erp.example.com/");
  EXPECT_EQ(words.stop, "Don't let this page show more dialogs");
  EXPECT_EQ(words.ok, "OK");
  EXPECT_EQ(words.cancel, "Cancel");
}

}  // namespace
}  // namespace quendal::shell
