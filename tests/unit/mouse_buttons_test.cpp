// What the back and forward mouse buttons do, and the click counts pages see.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/mouse_buttons.hpp"

namespace quendal::shell {
namespace {

using nlohmann::json;

// Checks the script that history_button_script makes from a mouse event and the counts that
// ClickCounter gives to a run of events. The button helper fills in a fixed pointer position, and
// each test then overwrites the fields it cares about. The two parts are tested apart: script
// tests set the click count by hand or leave its default, while counter tests feed events in
// order, because each count depends on the presses before it.
MouseButtonEvent button(unsigned number, MouseButtonEvent::Kind kind) {
  MouseButtonEvent event;
  event.button = number;
  event.kind = kind;
  event.x = 10.5;
  event.y = 20;
  event.screen_x = 110.5;
  event.screen_y = 220;
  return event;
}

TEST(MouseButtons, OnlyButtonsEightAndNineAreTheShells) {
  // The list includes 7 and 10, the neighbours of the two handled buttons, and expects no script
  // for a press or a release.
  for (unsigned number : {1u, 2u, 3u, 4u, 5u, 7u, 10u}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(history_button_script(button(number, MouseButtonEvent::Kind::Press)));
    EXPECT_FALSE(history_button_script(button(number, MouseButtonEvent::Kind::Release)));
  }
}

TEST(MouseButtons, PressesBecomeMouseDownAndReleasesMoveHistoryUnlessCancelled) {
  using Kind = MouseButtonEvent::Kind;
  // The DOM button is the toolkit number less 5: 8 becomes 3 and 9 becomes 4. The detail column is
  // both the click count put into the event and the value expected in the script.
  struct Case {
    unsigned number;
    Kind kind;
    const char* dom_event;
    int dom_button;
    int detail;
    const char* history;  // nullptr: the history stays
  };
  const Case cases[] = {
      {8, Kind::Press, "'mousedown'", 3, 1, nullptr},
      {8, Kind::Press, "'mousedown'", 3, 2, nullptr},
      {9, Kind::Press, "'mousedown'", 4, 3, nullptr},
      {8, Kind::Release, "'mouseup'", 3, 1, "if (proceed) history.back();"},
      {9, Kind::Release, "'mouseup'", 4, 2, "if (proceed) history.forward();"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + c.dom_event + " " + std::to_string(c.detail));
    auto event = button(c.number, c.kind);
    event.clicks = c.detail;
    const auto script = history_button_script(event);
    ASSERT_TRUE(script);
    EXPECT_NE(script->find("new MouseEvent(" + std::string(c.dom_event) + ", init)"), std::string::npos);
    // The trailing comma makes the whole number match: without it, a 3 would also be found in 30.
    EXPECT_NE(script->find("\"button\":" + std::to_string(c.dom_button) + ","), std::string::npos);
    EXPECT_NE(script->find("\"detail\":" + std::to_string(c.detail) + ","), std::string::npos);
    if (c.history) {
      EXPECT_NE(script->find(c.history), std::string::npos);
    } else {
      // A press must not mention the history at all; only the release moves it, and only if
      // proceed is true.
      EXPECT_EQ(script->find("history."), std::string::npos);
    }
  }
}

// What GTK delivers for a double and a triple click, and what the counter makes of it.
TEST(MouseButtons, ClickCounterGivesOneCountPerPressAsTheToolkitCounts) {
  using Kind = MouseButtonEvent::Kind;
  // A clicks value of nullopt means the event gets no count: double and triple presses follow an
  // ordinary press with the same time, which has already been counted.
  struct Step {
    unsigned number;
    Kind kind;
    std::uint32_t time;
    double x;
    std::optional<int> clicks;
  };
  // With limits of 400 and 5, a second press 400 ms after the first is too slow and counts 1, and
  // a move from 10 to 16 is too far. The triple click's third press also comes 400 ms after the
  // second, yet counts 3, being 700 ms after the first. A release repeats the count of its press.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"double click",
       {{8, Kind::Press, 1000, 10, 1}, {8, Kind::Release, 1050, 10, 1}, {8, Kind::Press, 1200, 10, 2},
        {8, Kind::DoublePress, 1200, 10, std::nullopt}, {8, Kind::Release, 1250, 10, 2}}},
      {"triple click, then a fourth press starts again",
       {{9, Kind::Press, 1000, 10, 1}, {9, Kind::Press, 1300, 10, 2}, {9, Kind::DoublePress, 1300, 10, std::nullopt},
        {9, Kind::Press, 1700, 10, 3}, {9, Kind::TriplePress, 1700, 10, std::nullopt}, {9, Kind::Release, 1750, 10, 3},
        {9, Kind::Press, 1800, 10, 1}}},
      {"too slow", {{8, Kind::Press, 1000, 10, 1}, {8, Kind::Press, 1400, 10, 1}, {8, Kind::Release, 1450, 10, 1}}},
      {"too far", {{8, Kind::Press, 1000, 10, 1}, {8, Kind::Press, 1100, 16, 1}}},
      {"another button", {{8, Kind::Press, 1000, 10, 1}, {9, Kind::Press, 1100, 10, 1}, {9, Kind::Release, 1150, 10, 1}}},
      {"synthesised presses have no time", {{8, Kind::Press, 0, 10, 1}, {8, Kind::Press, 0, 10, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new counter for each case, so that no press of one case counts towards the next.
    ClickCounter counter(400, 5);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      auto event = button(c.steps[i].number, c.steps[i].kind);
      event.time_ms = c.steps[i].time;
      event.x = c.steps[i].x;
      EXPECT_EQ(counter.count(event), c.steps[i].clicks) << "step " << i;
    }
  }
}

TEST(MouseButtons, TheEventStartsAtThePointerWithItsModifiers) {
  auto event = button(9, MouseButtonEvent::Kind::Press);
  event.ctrl = true;
  event.meta = true;
  const auto script = history_button_script(event);
  ASSERT_TRUE(script);
  // 13 is the length of "const init = ", so start lands on the opening brace of the object.
  const auto start = script->find("const init = ") + 13;
  const auto init = json::parse(script->substr(start, script->find("; const target") - start));
  // Whole objects are compared, so a missing or an extra key fails too. The detail of 1 comes
  // without the test setting any clicks.
  EXPECT_EQ(init, (json{{"bubbles", true},   {"cancelable", true}, {"button", 4},        {"detail", 1},
                        {"clientX", 10.5},   {"clientY", 20},      {"screenX", 110.5},   {"screenY", 220},
                        {"ctrlKey", true},   {"shiftKey", false},  {"altKey", false},    {"metaKey", true}}));
  // elementFromPoint gives null for a point outside the viewport; the root element then receives
  // the event instead.
  EXPECT_NE(script->find("document.elementFromPoint(init.clientX, init.clientY) || document.documentElement"),
            std::string::npos);
}

}  // namespace
}  // namespace quendal::shell
