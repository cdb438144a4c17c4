#include "shell/window_size.hpp"

#include <algorithm>

namespace quendal::shell {
namespace {

int fit(int configured, int minimum, int room) {
  if (configured <= room) return configured;
  return std::max(room, minimum);
}

}  // namespace

Size starting_size(Size configured, std::optional<Size> minimum, std::optional<Size> work_area, Size frame) {
  // A monitor that reports no room (it is being set up) says nothing about what fits.
  if (!work_area || work_area->width <= 0 || work_area->height <= 0) return configured;
  const Size least = minimum.value_or(Size{});
  return {fit(configured.width, least.width, work_area->width - frame.width),
          fit(configured.height, least.height, work_area->height - frame.height)};
}

Size room_on_monitor(Size monitor, std::optional<Size> work_area) {
  if (work_area) return *work_area;
  return {std::max(0, monitor.width - kUnknownPanelsMargin), std::max(0, monitor.height - kUnknownPanelsMargin)};
}

}  // namespace quendal::shell
