// The window events' payloads, which of them a configure or state report means, the close
// hold, and the end of the run.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/window_events.hpp"

namespace quendal::shell {
namespace {

using nlohmann::json;

TEST(CloseHold, OnlyAListenerOnThatWindowHoldsTheClose) {
  EventRegistry events;
  const auto name = window_event_name(kCloseRequested);
  EXPECT_EQ(name, "bridge://close-requested");
  EXPECT_FALSE(close_is_held(events, "main"));
  // Neither of these holds the close: the first has the right event but targets Any, the second
  // targets the window but listens for resize.
  events.listen(name, {EventTarget::Kind::Any, ""}, "main", 1);
  events.listen(window_event_name("resize"), {EventTarget::Kind::Window, "main"}, "main", 2);
  EXPECT_FALSE(close_is_held(events, "main"));
  // The id returned here is what unlisten needs below to remove this listener.
  const auto held = events.listen(name, {EventTarget::Kind::Window, "main"}, "main", 3);
  EXPECT_TRUE(close_is_held(events, "main"));
  EXPECT_FALSE(close_is_held(events, "other"));
  events.unlisten(name, held);
  EXPECT_FALSE(close_is_held(events, "main"));
  events.listen(name, {EventTarget::Kind::Window, "main"}, "main", 4);
  events.forget_webview("main");  // the page that held it was replaced
  EXPECT_FALSE(close_is_held(events, "main"));
}

TEST(WindowEvents, PayloadsAreInPhysicalPixels) {
  // Sizes go in as logical pixels and come out multiplied by the scale: 640 × 2 = 1280 and 400 × 2
  // = 800.
  const auto resize = resize_event(640, 400, 2);
  EXPECT_EQ(resize.role, "resize");
  EXPECT_EQ(resize.payload, json({{"width", 1280}, {"height", 800}}));
  // The scale comes first here, but last in resize_event.
  const auto scale = scale_change_event(2, 640, 400);
  EXPECT_EQ(scale.role, "scale-change");
  EXPECT_EQ(scale.payload, json({{"scaleFactor", 2}, {"size", {{"width", 1280}, {"height", 800}}}}));
  EXPECT_EQ(focus_event(true).role, "focus");
  EXPECT_EQ(focus_event(false).role, "blur");
  EXPECT_TRUE(focus_event(true).payload.is_null());
}

TEST(WindowEvents, AConfigureReportBecomesAResizeAndAMoveOnlyForWhatChanged) {
  const auto roles = [](const std::vector<WindowEvent>& events) {
    std::vector<std::string> out;
    // dump() writes keys in sorted order, so the expected strings have height before width.
    for (const auto& e : events) out.push_back(e.role + " " + e.payload.dump());
    return out;
  };
  // Carried from step to step: configure_events compares each report with it and then updates it,
  // so the steps depend on their order.
  WindowGeometry last;
  // At scale 2, the third step changes the width alone, giving 1300 × 2 = 2600 and no move. The
  // fourth changes x alone, giving 11 × 2 = 22, and the move still carries the unchanged y.
  const struct {
    WindowGeometry now;
    std::vector<std::string> events;
  } steps[] = {
      {{10, 20, 1280, 800}, {R"(resize {"height":1600,"width":2560})", R"(move {"x":20,"y":40})"}},
      {{10, 20, 1280, 800}, {}},
      {{10, 20, 1300, 800}, {R"(resize {"height":1600,"width":2600})"}},
      {{11, 20, 1300, 800}, {R"(move {"x":22,"y":40})"}},
  };
  for (const auto& step : steps) EXPECT_EQ(roles(configure_events(last, step.now, 2)), step.events);
  EXPECT_EQ(last.x, 11);
}

// Maximising, minimising and fullscreen report a resize, alone or with other changes; focus,
// tiling and the rest do not.
TEST(WindowEvents, StateChangesOfSizeAreResizes) {
  namespace state = window_state;
  // Flags are combined bits, so one size flag among others is enough: focused with maximized
  // reports, focused alone does not.
  const std::pair<WindowStateFlags, bool> cases[] = {
      {0, false},
      {state::maximized, true},
      {state::minimized, true},
      {state::fullscreen, true},
      {state::focused | state::maximized, true},
      {state::withdrawn, false},
      {state::sticky, false},
      {state::above | state::below, false},
      {state::focused, false},
      {state::tiled | state::left_tiled | state::top_tiled | state::bottom_tiled, false},
      {state::top_resizable | state::right_resizable, false},
  };
  for (const auto& [changed, reports] : cases) {
    EXPECT_EQ(state_change_reports_resize(changed), reports) << "changed flags " << changed;
  }
}

// The argument is a count of windows, and a single one left keeps the run going.
TEST(WindowEvents, TheLastWindowEndsTheRun) {
  EXPECT_TRUE(run_ends(0));
  EXPECT_FALSE(run_ends(1));
  EXPECT_FALSE(run_ends(2));
}

}  // namespace
}  // namespace quendal::shell
