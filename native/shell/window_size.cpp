#include "shell/window_size.hpp"

#include <algorithm>
#include <cstdint>

namespace quendal::shell {
namespace {

// Every length here is at least one pixel: a window of no height cannot be shown, let alone
// found again. Room is reckoned in 64 bits, so that no frame the toolkit reports overflows it.
int fit(int configured, int minimum, int area, int frame) {
  const std::int64_t room = std::max<std::int64_t>(std::int64_t{area} - std::max(frame, 0), 1);
  const int wanted = std::max(configured, 1);
  if (wanted <= room) return wanted;
  return std::max(static_cast<int>(room), minimum);
}

}  // namespace

Size starting_size(Size configured, std::optional<Size> minimum, std::optional<Size> work_area, Size frame) {
  // A monitor that reports no room (it is being set up) says nothing about what fits.
  if (!work_area || work_area->width <= 0 || work_area->height <= 0) {
    return {std::max(configured.width, 1), std::max(configured.height, 1)};
  }
  const Size least = minimum.value_or(Size{});
  return {fit(configured.width, least.width, work_area->width, frame.width),
          fit(configured.height, least.height, work_area->height, frame.height)};
}

Size room_on_monitor(Size monitor, std::optional<Size> work_area) {
  if (work_area) return *work_area;
  // Compared before subtracting: no monitor size overflows it.
  const auto less_margin = [](int side) { return side > kUnknownPanelsMargin ? side - kUnknownPanelsMargin : 0; };
  return {less_margin(monitor.width), less_margin(monitor.height)};
}

}  // namespace quendal::shell
