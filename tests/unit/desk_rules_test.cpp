// The window's decisions at the desk: whose a drag is, when a form may be sent again, when a
// page may open the print dialog and where printing to a file goes, and the starting size.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/drag_route.hpp"
#include "shell/print_policy.hpp"
#include "shell/resubmit.hpp"
#include "shell/window_size.hpp"

namespace quendal::shell {
namespace {

// --- drags ------------------------------------------------------------------------------------

TEST(DragRoute, OnlyAListOfFilesMakesAFileDrag) {
  // The list counts as files when it is not empty and each entry begins with file: and names a
  // path; file: by itself does not. One web link among the files is enough to make it the page's
  // drag.
  const struct {
    std::vector<std::string> uris;
    bool files;
  } cases[] = {
      {{"file:///home/ada/invoice.pdf"}, true},
      {{"file:///a.txt", "file:///b%20c.txt"}, true},
      {{}, false},
      {{"https://erp.example.com/orders/7"}, false},
      {{"file:///a.txt", "https://erp.example.com/"}, false},
      {{"file:"}, false},
      {{"filer:///x"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_only_files(c.uris), c.files) << testing::PrintToString(c.uris);
}

TEST(DragRoute, ADragWithoutAUriListIsThePagesFromItsFirstMotion) {
  DragRoute route;
  // The arguments are the drag's key, whether it offers a uri-list, and the motion's x, y and
  // time. With no list to ask for, the owner is settled at once and no motion is held back.
  const auto first = route.motion(1, false, {10, 20, 100});
  EXPECT_EQ(first.owner, DragOwner::page);
  EXPECT_FALSE(first.ask_for_uris);
  EXPECT_EQ(route.motion(1, false, {11, 21, 101}).owner, DragOwner::page);
  EXPECT_EQ(route.owner_of(1), DragOwner::page);
  EXPECT_EQ(route.drop(1), DragOwner::page);
}

// A uri-list is asked for once; its answer decides and hands back the last held motion.
TEST(DragRoute, AUriListDecidesAndTheLastHeldMotionIsReplayed) {
  const struct {
    const char* name;
    std::vector<std::string> uris;
    DragOwner owner;
  } cases[] = {
      {"files", {"file:///tmp/a.txt"}, DragOwner::window},
      {"a link", {"https://erp.example.com/orders/7"}, DragOwner::page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DragRoute route;
    const auto first = route.motion(7, true, {1, 2, 10});
    EXPECT_EQ(first.owner, DragOwner::undecided);
    EXPECT_TRUE(first.ask_for_uris);
    const auto second = route.motion(7, true, {3, 4, 11});
    EXPECT_EQ(second.owner, DragOwner::undecided);
    EXPECT_FALSE(second.ask_for_uris);
    const auto answer = route.uris_received(7, c.uris);
    // The route asked for this list itself, so it is reported as undecided and is not to be passed
    // on to page or window, even though the owner is settled by then, as owner_of shows below.
    EXPECT_EQ(answer.owner, DragOwner::undecided) << "the answer is the route's own";
    ASSERT_TRUE(answer.replay);
    EXPECT_EQ(answer.replay->x, 3);
    EXPECT_EQ(answer.replay->y, 4);
    EXPECT_EQ(answer.replay->time, 11u);
    EXPECT_EQ(route.owner_of(7), c.owner);
    // Later data of the drag (the engine's or the file drag's own) goes to the owner.
    const auto later = route.uris_received(7, c.uris);
    EXPECT_EQ(later.owner, c.owner);
    EXPECT_FALSE(later.replay);
    EXPECT_EQ(route.motion(7, true, {5, 6, 12}).owner, c.owner);
  }
}

TEST(DragRoute, TheWindowsDragOutlivesTheLeaveBeforeItsDropAndEndsWithItsEvents) {
  DragRoute route;
  route.motion(3, true, {});
  route.uris_received(3, {"file:///x"});
  // Leave arrives before the drop, so for a window drag it must not forget the owner: the drop
  // right after it still needs it. The route keeps the drag until window_drag_ended().
  EXPECT_EQ(route.leave(3), DragOwner::window);
  EXPECT_EQ(route.drop(3), DragOwner::window);
  route.window_drag_ended();
  // The same address may be a new drag now, and it is asked about again.
  const auto again = route.motion(3, true, {});
  EXPECT_EQ(again.owner, DragOwner::undecided);
  EXPECT_TRUE(again.ask_for_uris);
}

TEST(DragRoute, LeaveAndDropEndThePagesDragAndAnUndecidedOne) {
  DragRoute page;
  page.motion(4, false, {});
  EXPECT_EQ(page.leave(4), DragOwner::page);
  // Unlike the window's drag, the page's ended with its leave, so the same key starts a new one
  // here; with a uri-list on offer it is undecided again.
  EXPECT_EQ(page.motion(4, true, {}).owner, DragOwner::undecided);

  DragRoute undecided;
  undecided.motion(5, true, {});
  EXPECT_EQ(undecided.drop(5), DragOwner::undecided);
  // A late answer to the question of an ended drag is nobody's: the engine never saw the drag.
  EXPECT_EQ(undecided.owner_of(5), DragOwner::page);
  // The late list would name the window as owner, but the drop already ended drag 5, so it revives
  // nothing and no held motion comes back.
  EXPECT_FALSE(undecided.uris_received(5, {"file:///x"}).replay);
}

TEST(DragRoute, ANewDragReplacesTheOneBefore) {
  DragRoute route;
  route.motion(1, true, {});
  route.uris_received(1, {"file:///x"});
  EXPECT_EQ(route.motion(2, false, {}).owner, DragOwner::page);
  // Drag 1 belonged to the window until drag 2 moved. The route follows one drag at a time, and a
  // key it does not follow is answered with the page.
  EXPECT_EQ(route.owner_of(1), DragOwner::page);
}

// --- a form sent again ------------------------------------------------------------------------

TEST(ResubmitQuestion, OnlyANavigationThatSendsAFormAgainIsAskedAbout) {
  using Kind = NavigationKind;
  // The kind form_resubmitted asks whatever posts says, going back and reloading ask when they
  // post, and a first submission goes on although it posts.
  const struct {
    Kind kind;
    bool posts;
    bool asks;
  } cases[] = {
      {Kind::form_resubmitted, true, true},  {Kind::form_resubmitted, false, true},
      {Kind::back_forward, true, true},      {Kind::reload, true, true},
      {Kind::back_forward, false, false},    {Kind::reload, false, false},
      {Kind::form_submitted, true, false},   {Kind::link_clicked, false, false},
      {Kind::other, true, false},            {Kind::other, false, false},
  };
  for (const auto& c : cases) {
    ResubmitQuestion question;
    EXPECT_EQ(question.navigation(c.kind, c.posts), c.asks ? ResubmitTurn::ask : ResubmitTurn::go_on)
        << static_cast<int>(c.kind) << " posts " << c.posts;
  }
}

// After the page's process ended, the engine's reload of the page comes as "other": it asks when
// it posts. Only the first navigation after the end counts so.
TEST(ResubmitQuestion, TheFirstLoadAfterThePagesProcessEndedAsksWhenItPosts) {
  using Kind = NavigationKind;
  const struct {
    Kind kind;
    bool posts;
    bool asks;
  } cases[] = {
      {Kind::other, true, true},          {Kind::other, false, false},
      {Kind::reload, true, true},         {Kind::back_forward, true, true},
      {Kind::form_submitted, true, false}, {Kind::link_clicked, false, false},
  };
  for (const auto& c : cases) {
    ResubmitQuestion question;
    question.page_ended();
    EXPECT_EQ(question.navigation(c.kind, c.posts), c.asks ? ResubmitTurn::ask : ResubmitTurn::go_on)
        << static_cast<int>(c.kind) << " posts " << c.posts;
  }
  ResubmitQuestion question;
  question.page_ended();
  // The link asks nothing but still uses up the mark that page_ended() left, so the posting
  // navigation after it goes on like any other.
  EXPECT_EQ(question.navigation(Kind::link_clicked, false), ResubmitTurn::go_on);
  EXPECT_EQ(question.navigation(Kind::other, true), ResubmitTurn::go_on) << "a second navigation after the end";
}

TEST(ResubmitQuestion, OneQuestionAtATime) {
  ResubmitQuestion question;
  EXPECT_EQ(question.navigation(NavigationKind::form_resubmitted, true), ResubmitTurn::ask);
  EXPECT_TRUE(question.open());
  // While a question is open, a navigation that would ask is refused and opens no second question;
  // one that sends no form still goes on. answered() takes no result, so either button makes room
  // for the next question.
  EXPECT_EQ(question.navigation(NavigationKind::back_forward, true), ResubmitTurn::refuse);
  EXPECT_EQ(question.navigation(NavigationKind::reload, false), ResubmitTurn::go_on);
  question.answered();
  EXPECT_FALSE(question.open());
  EXPECT_EQ(question.navigation(NavigationKind::form_resubmitted, true), ResubmitTurn::ask);
}

TEST(ResubmitQuestion, TheWordsSayTheFormGoesAgainAndNameBothButtons) {
  const auto words = resubmit_words();
  EXPECT_EQ(words.send_again, "Send again");
  EXPECT_EQ(words.cancel, "Cancel");
  EXPECT_NE(words.explanation.find("sends the form again"), std::string_view::npos);
  EXPECT_NE(words.explanation.find("repeat"), std::string_view::npos);
}

// --- printing ---------------------------------------------------------------------------------

class PagePrintGateTest : public testing::Test {
 protected:
  // A clock moved by hand through wait(), so the limits are tested to the millisecond without
  // sleeping. The gate reads it through this, and now is declared first so that it is set before
  // the gate is built.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  PagePrintGate gate{[this] { return now; }};
  void wait(std::chrono::milliseconds duration) { now += duration; }
};

TEST_F(PagePrintGateTest, APageMayPrintOnceForEachRecentUserAction) {
  using std::chrono::milliseconds;
  const struct {
    const char* name;
    bool acted;
    milliseconds after;
    bool opens;
  } cases[] = {
      {"no action", false, milliseconds(0), false},
      {"at once", true, milliseconds(0), true},
      {"after a moment", true, milliseconds(1500), true},
      {"at the limit", true, PagePrintGate::kActionLasts, true},
      {"too late", true, PagePrintGate::kActionLasts + milliseconds(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new gate for each row on the shared clock, which keeps running on from the rows before;
    // what counts is the time since this row's action.
    PagePrintGate fresh{[this] { return now; }};
    if (c.acted) fresh.user_acted();
    wait(c.after);
    EXPECT_EQ(fresh.page_asks(), c.opens);
    // One action, one dialog: the loop's next call finds the action used up.
    EXPECT_FALSE(fresh.page_asks());
  }
}

TEST_F(PagePrintGateTest, NoPageDialogWhileAnyPrintDialogIsOpen) {
  gate.dialog_opened();  // the user's Ctrl+P
  gate.user_acted();     // a click in the page while the dialog is up
  EXPECT_FALSE(gate.page_asks());
  gate.dialog_closed();
  EXPECT_TRUE(gate.page_asks()) << "a refusal while the dialog was open leaves the action";
  gate.dialog_closed();  // one close too many changes nothing
  gate.user_acted();
  EXPECT_TRUE(gate.page_asks());
}

TEST_F(PagePrintGateTest, TheUsersOwnPrintUsesUpTheKeyThatAskedForIt) {
  gate.user_acted();  // Ctrl+P typed into the page is a key in the page too
  // Opening a dialog uses up the action recorded before it. Without that, the page could open a
  // second dialog with the key press meant for the user's own.
  gate.dialog_opened();
  gate.dialog_closed();
  EXPECT_FALSE(gate.page_asks());
}

TEST(PrintFile, NamedAfterThePageTitleInTheGivenDirectory) {
  const struct {
    const char* title;
    const char* path;
  } cases[] = {
      {"Invoices - Demo ERP", "/home/ada/Downloads/Invoices - Demo ERP.pdf"},
      {"Invoice 12.pdf", "/home/ada/Downloads/Invoice 12.pdf"},
      {"../../etc/passwd", "/home/ada/Downloads/passwd.pdf"},
      {"Orders\x01" "today", "/home/ada/Downloads/Orders_today.pdf"},
      {"", "/home/ada/Downloads/page.pdf"},
      {"   ", "/home/ada/Downloads/page.pdf"},
      {".hidden", "/home/ada/Downloads/hidden.pdf"},
  };
  // The title is cut to its last path part, so ../../etc/passwd stays in the directory as
  // passwd.pdf. A control character becomes an underscore, a leading dot goes, .pdf is not added
  // twice, and a blank title gives page.pdf.
  for (const auto& c : cases) EXPECT_EQ(print_file_path("/home/ada/Downloads", c.title), c.path) << c.title;
}

// --- the starting size ------------------------------------------------------------------------

TEST(StartingSize, TheConfiguredSizeWhenItFitsOtherwiseTheLargestThatFitsAboveTheMinimum) {
  const Size configured{1280, 800}, minimum{900, 600};
  const struct {
    const char* name;
    std::optional<Size> work_area;
    Size frame;
    Size expected;
  } cases[] = {
      {"a large screen", Size{1920, 1080}, {}, {1280, 800}},
      {"exactly the size", Size{1280, 800}, {}, {1280, 800}},
      {"a panel takes height", Size{1280, 773}, {}, {1280, 773}},
      {"a small screen", Size{1024, 700}, {}, {1024, 700}},
      {"narrow only", Size{1000, 1000}, {}, {1000, 800}},
      {"smaller than the minimum", Size{800, 500}, {}, {900, 600}},
      {"a title bar of its own", Size{1280, 800}, {0, 37}, {1280, 763}},
      {"no monitor known", std::nullopt, {}, {1280, 800}},
      {"an empty work area", Size{0, 0}, {}, {1280, 800}},
  };
  // Width and height are settled apart: the configured value, or the work area less the frame if
  // that is smaller, then raised to the minimum. With a 37-pixel title bar, 800 - 37 gives 763. At
  // 800 by 500 the minimum wins and the window is larger than the screen. An empty work area
  // counts as no monitor.
  for (const auto& c : cases) EXPECT_EQ(starting_size(configured, minimum, c.work_area, c.frame), c.expected) << c.name;
  EXPECT_EQ(starting_size(configured, std::nullopt, Size{640, 480}), (Size{640, 480})) << "no minimum";
}

}  // namespace
}  // namespace quendal::shell
