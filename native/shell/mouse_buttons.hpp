#pragma once
// The pointer's back and forward buttons (8 and 9): the page sees them as DOM mouse events on the
// element under the pointer (buttons 3 and 4), and a "mouseup" the page does not cancel moves
// the history back or forward.

#include <cstdint>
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
  std::uint32_t time_ms = 0;  // the windowing system's event time; 0 for a synthesised event
  int clicks = 1;             // the click count the page sees (ClickCounter)
};

bool is_history_button(unsigned button);

// The script to run in the page for this event, or nothing when the button is not 8 or 9 (the
// engine handles those itself).
std::optional<std::string> history_button_script(const MouseButtonEvent& event);

// Counts the clicks of one pointer as the toolkit does: a press within the double-click time
// and distance of the previous press of the same button is the second click, a third within
// twice that time of the first is the third; the next press starts again at one. A release
// carries the count of its press. GTK reports the second and third press twice, as a plain
// press and then as a double or triple press: the repeat counts nothing (nullopt), so the page
// sees one mousedown per press. A press without a time (synthesised) starts a new count.
class ClickCounter {
 public:
  ClickCounter(std::uint32_t double_click_ms, double double_click_distance)
      : double_click_ms_(double_click_ms), distance_(double_click_distance) {}
  std::optional<int> count(const MouseButtonEvent& event);

 private:
  std::uint32_t double_click_ms_;
  double distance_;
  unsigned button_ = 0;
  int clicks_ = 0;
  std::uint32_t first_press_ = 0, last_press_ = 0;
  double x_ = 0, y_ = 0;
};

}  // namespace quendal::shell
