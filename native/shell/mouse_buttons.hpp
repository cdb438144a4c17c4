#pragma once
// The pointer's back and forward buttons (8 and 9): the page sees them as DOM mouse events on the
// element under the pointer (buttons 3 and 4), and a "mouseup" the page does not cancel moves
// the history back or forward.

#include <optional>
#include <string>

namespace quendal::shell {

struct MouseButtonEvent {
  enum class Kind { Press, DoublePress, TriplePress, Release };
  unsigned button = 0;  // the windowing system's button number
  Kind kind = Kind::Press;
  double x = 0, y = 0;            // in the web view
  double screen_x = 0, screen_y = 0;
  bool ctrl = false, shift = false, alt = false, meta = false;
};

// The script to run in the page for this event, or nothing when the button is not 8 or 9 (the
// engine handles those itself).
std::optional<std::string> history_button_script(const MouseButtonEvent& event);

}  // namespace quendal::shell
