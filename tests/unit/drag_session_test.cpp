// The drag session over a web view: which uri-lists name local files, and a table of drags as
// the toolkit reports them, step by step, with what the glue is told to do at each step.
#include "shell/drag_session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "base/overloaded.hpp"

namespace quendal::shell {
namespace {

using Paths = std::optional<std::vector<std::string>>;

TEST(DragSession, AListNamesFilesOnlyWhenEveryEntryIsALocalFile) {
  const struct {
    // An escaped slash or NUL, %2F or %00, refuses the entry: decoded, the first would split one
    // name into two path parts and the second would cut the path short for a C call. Broken
    // escapes such as %zz and %4 refuse it too, and so do a bare ?, # or space.
    std::vector<std::string> uris;
    Paths paths;
  } cases[] = {
      {{"file:///home/ada/invoice.pdf"}, std::vector<std::string>{"/home/ada/invoice.pdf"}},
      {{"file:///a.txt", "file:///b%20c%C3%A9.txt"}, std::vector<std::string>{"/a.txt", "/b c\xc3\xa9.txt"}},
      {{"file://localhost/tmp/x", "File://LocalHost/y"}, std::vector<std::string>{"/tmp/x", "/y"}},
      {{"FILE:///etc/hosts"}, std::vector<std::string>{"/etc/hosts"}},
      {{"file:/tmp/x"}, std::vector<std::string>{"/tmp/x"}},
      {{"FILE:///"}, std::vector<std::string>{"/"}},
      {{}, std::nullopt},
      {{"https://erp.example.com/orders/7"}, std::nullopt},
      {{"file:///a.txt", "https://erp.example.com/"}, std::nullopt},
      {{"file:"}, std::nullopt},
      {{"file:x"}, std::nullopt},
      {{"file://"}, std::nullopt},
      {{"file://evil.example/etc/passwd"}, std::nullopt},
      {{"file://localhost.evil.example/etc/passwd"}, std::nullopt},
      {{"filer:///x"}, std::nullopt},
      {{"file:///a%2Fb"}, std::nullopt},
      {{"file:///a%00b"}, std::nullopt},
      {{"file:///a%zz"}, std::nullopt},
      {{"file:///a%4"}, std::nullopt},
      {{"file:///a?b"}, std::nullopt},
      {{"file:///a#b"}, std::nullopt},
      {{"file:///a b"}, std::nullopt},
  };
  // The rows have no names, so the printed list tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(local_file_paths(c.uris), c.paths) << testing::PrintToString(c.uris);
}

// One action as a line of text, so that a table row reads as what the glue does.
std::string text_of(const DragAction& action) {
  // One lambda per alternative and no catch-all: an action added to DragAction does not compile
  // here until it has a text of its own.
  return std::visit(
      base::overloaded{
          [](const LetEngineHandle&) { return std::string("engine"); },
          [](const ReplayToEngine& a) {
            // Point and time are both in the text, so a row can tell which held motion came back:
            // after 3,4 @10 and 5,6 @11 it expects "replay 5,6 @11", the later one.
            return "replay " + std::to_string(a.x) + "," + std::to_string(a.y) + " @" + std::to_string(a.time);
          },
          [](const AskForUris& a) { return "ask @" + std::to_string(a.time); },
          [](const AnswerMotion& a) { return std::string(a.accept ? "copy" : "none") + " @" + std::to_string(a.time); },
          [](const FinishDrop& a) { return std::string(a.done ? "done" : "refused") + " @" + std::to_string(a.time); },
          [](const SettleLeaveLater&) { return std::string("settle later"); },
          [](const GiveFilesToPage& a) {
            // The paths follow each other after a space, without quotes, so a path that holds a
            // space blends in: /tmp/invoice.pdf and /tmp/a b.txt read as "give /tmp/invoice.pdf
            // /tmp/a b.txt".
            std::string text = "give";
            for (const auto& path : a.paths) text += " " + path;
            return text;
          },
          [](const EmitWindowEvent& a) { return a.event.role + " " + a.event.payload.dump(); },
      },
      action);
}

// The view's page may listen; the drag comes from outside the window and offers a uri-list.
DragMotion outside(DragId drag, int x, int y, std::uint32_t time, int scale = 1) {
  // The last three flags are, in order: a uri-list is offered, the drag began in the page itself,
  // the page may listen. They are set by position, so reordering these fields of DragMotion would
  // still compile and change what the rows mean.
  return {drag, x, y, time, scale, true, false, true};
}

// The session keeps its state from one step to the next, so a step's expected actions hold only
// after the steps above it in the same row.
struct Step {
  DragEvent event;
  // The texts in the order the actions must come. Positions in window events are the toolkit's
  // times the scale: with scale 2, the motion at 11,21 gives 22,42. DragDataReceived carries
  // neither point nor time, so the drag-enter and the "copy" it brings take both from the last
  // motion.
  std::vector<std::string> actions;
};

// The session stays out of the event and leaves it to the engine.
const std::vector<std::string> kEngine = {"engine"};
// Not the same as kEngine: with no action at all the engine is not told to handle the event
// either. It stands for what the session keeps to itself, such as the late answer to its own
// question.
const std::vector<std::string> kNothing = {};

// A drag from outside that offers a uri-list over a listening page starts undecided: the first
// motion asks for the list, and motions are answered "none" until it comes. Local files make the
// drag the window's; another list makes it the engine's, after a replay of the last motion. A drag
// with no uri-list, from the page itself or over a page that may not listen is the engine's from
// the first motion. In the last case an outside drag's files are remembered and given at the drop,
// ahead of the engine's own handling.
TEST(DragSession, EachDragGoesToItsOwnerStepByStep) {
  const struct {
    const char* name;
    // What a leave does depends on the owner. For the window's drag it waits: DragLeaveSettled
    // turns it into "drag-leave null" unless a motion or a drop came in between, or a new drag
    // already had it told. For an undecided drag it yields no action, and a drop after it is
    // refused. For the engine's drag it passes through, and the next motion of that id is asked
    // about afresh. A leave or drop with a different id changes nothing for the current drag.
    std::vector<Step> steps;
  } cases[] = {
      {"files from the desktop over a page that may listen: the window's drag events",
       {{outside(1, 10, 20, 100, 2), {"ask @100", "none @100"}},
        {outside(1, 11, 21, 101, 2), {"none @101"}},
        {DragDataReceived{1, {"file:///tmp/a.txt"}},
         {R"(drag-enter {"paths":["/tmp/a.txt"],"position":{"x":22,"y":42}})", "copy @101"}},
        {outside(1, 12, 22, 102, 2), {R"(drag-over {"position":{"x":24,"y":44}})", "copy @102"}},
        // The toolkit's leave right before the drop is not told.
        {DragLeave{1}, {"settle later"}},
        {DragDrop{1, 13, 23, 103, 2}, {R"(drag-drop {"paths":["/tmp/a.txt"],"position":{"x":26,"y":46}})", "done @103"}},
        {DragLeaveSettled{}, kNothing},
        // A drop ends the drag: the same id later is a new drag, asked about again.
        {outside(1, 1, 1, 200), {"ask @200", "none @200"}}}},
      {"the window's drag leaving without a drop",
       {{outside(1, 1, 1, 1), {"ask @1", "none @1"}},
        {DragDataReceived{1, {"file:///x"}}, {R"(drag-enter {"paths":["/x"],"position":{"x":1,"y":1}})", "copy @1"}},
        {DragLeave{1}, {"settle later"}},
        {DragLeaveSettled{}, {"drag-leave null"}},
        {DragLeaveSettled{}, kNothing},
        {outside(1, 1, 1, 2), {"ask @2", "none @2"}}}},
      {"a motion after the window's leave takes the leave back",
       {{outside(1, 1, 1, 1), {"ask @1", "none @1"}},
        {DragDataReceived{1, {"file:///x"}}, {R"(drag-enter {"paths":["/x"],"position":{"x":1,"y":1}})", "copy @1"}},
        {DragLeave{1}, {"settle later"}},
        {outside(1, 2, 2, 2), {R"(drag-over {"position":{"x":2,"y":2}})", "copy @2"}},
        {DragLeaveSettled{}, kNothing}}},
      {"a link from outside: the held motion is replayed to the engine, which has the rest",
       {{outside(2, 3, 4, 10), {"ask @10", "none @10"}},
        {outside(2, 5, 6, 11), {"none @11"}},
        {DragDataReceived{2, {"https://erp.example.com/orders/7"}}, {"replay 5,6 @11"}},
        {DragDataReceived{2, {"https://erp.example.com/orders/7"}}, kEngine},
        {outside(2, 7, 8, 12), kEngine},
        {DragLeave{2}, kEngine},
        {DragDrop{2, 7, 8, 13}, kEngine},
        {DragDataReceived{2, {}}, kEngine}}},
      {"a list naming a file of another machine is the page's",
       {{outside(2, 3, 4, 10), {"ask @10", "none @10"}},
        {DragDataReceived{2, {"file:///tmp/a", "file://evil.example/etc/passwd"}}, {"replay 3,4 @10"}}}},
      {"the page's own drag carrying files is the page's",
       {{DragMotion{3, 1, 1, 1, 1, true, true, true}, kEngine},
        {DragDataReceived{3, {"file:///etc/passwd"}}, kEngine},
        {DragLeave{3}, kEngine},
        {DragDrop{3, 1, 1, 2, 1}, kEngine}}},
      {"files from outside over a page that may not listen: the engine's drop gives them to the page",
       {{DragMotion{4, 1, 1, 1, 1, true, false, false}, kEngine},
        {DragDataReceived{4, {"file:///tmp/invoice.pdf", "file:///tmp/a%20b.txt"}}, kEngine},
        {DragMotion{4, 2, 2, 2, 1, true, false, false}, kEngine},
        {DragLeave{4}, kEngine},
        {DragDrop{4, 2, 2, 3, 1}, {"give /tmp/invoice.pdf /tmp/a b.txt", "engine"}},
        // The drop ended the drag: a drop of the same id again gives nothing.
        {DragDrop{4, 2, 2, 4, 1}, kEngine}}},
      {"a link, or a file of another machine, over a page that may not listen gives no file",
       {{DragMotion{4, 1, 1, 1, 1, true, false, false}, kEngine},
        {DragDataReceived{4, {"file:///tmp/a", "https://erp.example.com/orders/7"}}, kEngine},
        {DragDrop{4, 2, 2, 3, 1}, kEngine}}},
      {"the page's own drag of files over a page that may not listen gives no file",
       {{DragMotion{4, 1, 1, 1, 1, true, true, false}, kEngine},
        {DragDataReceived{4, {"file:///etc/passwd"}}, kEngine},
        {DragDrop{4, 2, 2, 3, 1}, kEngine}}},
      {"a drop before the engine's data came gives no file",
       {{DragMotion{4, 1, 1, 1, 1, true, false, false}, kEngine},
        {DragDrop{4, 2, 2, 3, 1}, kEngine},
        {DragDataReceived{4, {"file:///tmp/a"}}, kEngine}}},
      {"a drag without a uri-list is the page's from its first motion",
       {{DragMotion{5, 1, 1, 1, 1, false, false, true}, kEngine},
        {DragMotion{5, 2, 2, 2, 1, false, false, true}, kEngine},
        {DragDrop{5, 2, 2, 3, 1}, kEngine}}},
      {"no drop while undecided, and the late answer is the session's own",
       {{outside(6, 1, 1, 1), {"ask @1", "none @1"}},
        {DragDrop{6, 1, 1, 2}, {"refused @2"}},
        {DragDataReceived{6, {"file:///x"}}, kNothing},
        {DragDataReceived{6, {"file:///x"}}, kEngine}}},
      {"an undecided drag that left: its answer only ends the question, its drop is refused",
       {{outside(6, 1, 1, 1), {"ask @1", "none @1"}},
        {DragLeave{6}, kNothing},
        {DragDrop{6, 1, 1, 2}, {"refused @2"}}}},
      {"an undecided drag that left and came back is still asked about",
       {{outside(6, 1, 1, 1), {"ask @1", "none @1"}},
        {DragLeave{6}, kNothing},
        {outside(6, 2, 2, 2), {"none @2"}},
        {DragDataReceived{6, {"file:///x"}}, {R"(drag-enter {"paths":["/x"],"position":{"x":2,"y":2}})", "copy @2"}}}},
      {"another drag's leave and drop do not forget the window's drag",
       {{outside(7, 1, 1, 1), {"ask @1", "none @1"}},
        {DragDataReceived{7, {"file:///x"}}, {R"(drag-enter {"paths":["/x"],"position":{"x":1,"y":1}})", "copy @1"}},
        {DragLeave{8}, kEngine},
        {DragDrop{8, 5, 5, 2}, kEngine},
        {DragDataReceived{8, {"file:///y"}}, kEngine},
        {DragDrop{7, 3, 3, 3}, {R"(drag-drop {"paths":["/x"],"position":{"x":3,"y":3}})", "done @3"}}}},
      {"another drag's drop does not forget the undecided drag",
       {{outside(7, 1, 1, 1), {"ask @1", "none @1"}},
        {DragDrop{8, 5, 5, 2}, kEngine},
        {DragLeave{8}, kEngine},
        {DragDataReceived{7, {"file:///x"}}, {R"(drag-enter {"paths":["/x"],"position":{"x":1,"y":1}})", "copy @1"}}}},
      {"the page's drag that left: the same id moving again may be a new drag, and is asked about",
       {{outside(9, 1, 1, 1), {"ask @1", "none @1"}},
        {DragDataReceived{9, {"https://erp.example.com/"}}, {"replay 1,1 @1"}},
        {DragLeave{9}, kEngine},
        {outside(9, 2, 2, 2), {"ask @2", "none @2"}}}},
      {"a new drag replaces the window's, whose leave is told",
       {{outside(1, 1, 1, 1), {"ask @1", "none @1"}},
        {DragDataReceived{1, {"file:///x"}}, {R"(drag-enter {"paths":["/x"],"position":{"x":1,"y":1}})", "copy @1"}},
        {DragMotion{2, 1, 1, 2, 1, false, false, true}, {"drag-leave null", "engine"}},
        {DragLeaveSettled{}, kNothing}}},
      {"a new drag replaces an undecided one, whose answer stays the session's",
       {{outside(1, 1, 1, 1), {"ask @1", "none @1"}},
        {DragMotion{2, 1, 1, 2, 1, false, false, true}, kEngine},
        {DragDataReceived{1, {"file:///x"}}, kNothing},
        {DragDataReceived{2, {}}, kEngine}}},
  };
  for (const auto& c : cases) {
    // Step numbers start again in each row, so a failure needs the row's name beside them.
    SCOPED_TRACE(c.name);
    // Each row gets a new session because ids recur: 1 and 4 appear in several rows, and an owner
    // left over from the row before would decide the first motion.
    DragSession session;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      std::vector<std::string> actions;
      // The call to on moves the session's state as well as returning the actions, so each event
      // goes in exactly once and in table order.
      for (const auto& action : session.on(c.steps[i].event)) actions.push_back(text_of(action));
      // Steps count from 0. The row runs on after a mismatch, so later failures may only follow
      // from the first one.
      EXPECT_EQ(actions, c.steps[i].actions) << "step " << i;
    }
  }
}

// Files are taken in order, and a file is given if it fits beside those given before it. With a
// cap of 2 MB and sizes of 1 MB, 1 MB + 1 byte and 1 MB, the first is given, the second would pass
// the cap and is refused without using up room, and the third fills the cap exactly.
TEST(DragSession, ADropGivesThePageRegularFilesWithinTheCapAndTellsTheOthers) {
  using Kind = DroppedFile::Kind;
  const std::uint64_t mb = 1024 * 1024;
  // The "2 MB" follows from the 2 * mb handed to plan_dropped_files below; change the two
  // together.
  const std::string too_large = "“{name}” was not given to the page: the files of one drop may have 2 MB in all.";
  // The text is taken by value, so each template can serve several rows. It must contain "{name}":
  // otherwise find gives npos and replace throws. The name put in is the last part of the path,
  // big.iso for /tmp/big.iso.
  const auto refused = [](std::string text, std::string_view name) {
    text.replace(text.find("{name}"), 6, name);
    return text;
  };
  const std::string folder =
      "“{name}” was not given to the page: only files can be dropped, not folders, devices or links.";
  // The row using this has a size of 0, which any cap would admit: the refusal comes from the
  // kind, not the size.
  const std::string unreadable = "“{name}” was not given to the page: it cannot be read.";
  const struct {
    const char* name;
    std::vector<DroppedFile> files;
    // Indices into files, not paths: {0, 2} leaves out the refused file between them.
    std::vector<std::size_t> given;
    std::vector<std::string> refused;
  } cases[] = {
      {"files within the cap", {{"/tmp/a.pdf", Kind::regular, mb}, {"/tmp/b", Kind::regular, 0}}, {0, 1}, {}},
      {"exactly the cap", {{"/tmp/a", Kind::regular, mb}, {"/tmp/b", Kind::regular, mb}}, {0, 1}, {}},
      {"the file past the cap is told, a later small one still given",
       {{"/tmp/a", Kind::regular, mb}, {"/tmp/big.iso", Kind::regular, mb + 1}, {"/tmp/c", Kind::regular, mb}},
       {0, 2},
       {refused(too_large, "big.iso")}},
      {"one file larger than the cap", {{"/home/ada/x.bin", Kind::regular, 3 * mb}}, {}, {refused(too_large, "x.bin")}},
      {"a folder, a device or a link is no file",
       {{"/home/ada/Invoices", Kind::not_regular, 4096}, {"/tmp/a", Kind::regular, 1}},
       {1},
       {refused(folder, "Invoices")}},
      {"an unreadable file", {{"/root/secret", Kind::unreadable, 0}}, {}, {refused(unreadable, "secret")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_dropped_files(c.files, 2 * mb);
    EXPECT_EQ(plan.given, c.given);
    EXPECT_EQ(plan.refused, c.refused);
  }
  // With no second argument the default cap applies, and a file of exactly kDroppedFilesCap bytes
  // still fits.
  EXPECT_EQ(plan_dropped_files({{"/tmp/a", Kind::regular, kDroppedFilesCap}}).given, std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace quendal::shell
