/*
 * Turns a back or forward button event into JavaScript that replays it in the page, and works out
 * the click count of successive presses. The two parts meet in `MouseButtonEvent::clicks`, which
 * the script passes on as `detail`, so the count must be stored there before the script is built.
 */
#include "shell/mouse_buttons.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace quendal::shell {

bool is_history_button(unsigned button) { return button == 8 || button == 9; }

std::optional<std::string> history_button_script(const MouseButtonEvent& event) {
  if (!is_history_button(event.button)) return std::nullopt;
  using Kind = MouseButtonEvent::Kind;
  const bool release = event.kind == Kind::Release;
  const int dom_button = event.button == 8 ? 3 : 4;
  const int clicks = event.clicks;
  // Dumped as JSON, which is also a valid JavaScript object literal.
  const nlohmann::json init = {{"bubbles", true},
                               {"cancelable", true},
                               {"button", dom_button},
                               {"detail", clicks},
                               {"clientX", event.x},
                               {"clientY", event.y},
                               {"screenX", event.screen_x},
                               {"screenY", event.screen_y},
                               {"ctrlKey", event.ctrl},
                               {"shiftKey", event.shift},
                               {"altKey", event.alt},
                               {"metaKey", event.meta}};
  // `elementFromPoint` gives null outside the viewport, hence the fallback to the root element.
  // `dispatchEvent` returns false when a listener cancels the event, and that stops the navigation
  // added below.
  std::string script = "(function () { const init = " + init.dump() +
                       "; const target = document.elementFromPoint(init.clientX, init.clientY) || "
                       "document.documentElement; const proceed = target.dispatchEvent(new MouseEvent(" +
                       (release ? std::string("'mouseup'") : std::string("'mousedown'")) + ", init));";
  if (release) script += dom_button == 3 ? " if (proceed) history.back();" : " if (proceed) history.forward();";
  script += " })();";
  return script;
}

std::optional<int> ClickCounter::count(const MouseButtonEvent& event) {
  using Kind = MouseButtonEvent::Kind;
  switch (event.kind) {
    case Kind::DoublePress:
    case Kind::TriplePress:
      return std::nullopt;
    case Kind::Release:
      // A release changes no state. If its button differs from the last one pressed, it counts as
      // 1.
      return event.button == button_ && clicks_ > 0 ? clicks_ : 1;
    case Kind::Press:
      break;
  }
  // Measured on each axis separately, from the previous press rather than the first.
  const bool near = std::abs(event.x - x_) <= distance_ && std::abs(event.y - y_) <= distance_;
  // With a 400 ms limit, presses at 1000, 1300 and 1700 count 1, 2, 3: 300 is below 400, and 700
  // is below 800. A fourth starts again at 1, as neither case covers a count of 3.
  const bool continues = event.time_ms != 0 && event.button == button_ && near &&
                         ((clicks_ == 1 && event.time_ms - last_press_ < double_click_ms_) ||
                          (clicks_ == 2 && event.time_ms - first_press_ < 2 * double_click_ms_));
  if (continues) {
    ++clicks_;
  } else {
    clicks_ = 1;
    first_press_ = event.time_ms;
  }
  button_ = event.button;
  last_press_ = event.time_ms;
  x_ = event.x;
  y_ = event.y;
  return clicks_;
}

}  // namespace quendal::shell
