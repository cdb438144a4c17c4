// The size a window starts at, for any configured and minimum size, monitor, work area and frame
// the toolkit could report: the room on a monitor without a work area is the monitor less the
// margin, never negative; each length is positive; with room known it fits the room less the
// frame (at least 1) or is the minimum, and the configured length whenever that fits; with
// none known it is the configured length.
//   byte 0  whether there is a minimum (bit 0), a monitor (bit 1), a work area (bit 2)
//   then    the configured size, the minimum, the monitor, the work area, the frame: width and
//           height as little-endian 32-bit numbers, missing bytes 0
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "shell/window_size.hpp"

namespace {

using quendal::shell::Size;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  int number() {
    std::uint32_t value = 0;
    const std::size_t taken = size < 4 ? size : 4;
    std::memcpy(&value, data, taken);
    data += taken;
    size -= taken;
    return static_cast<int>(value);
  }
  Size pair() {
    const int width = number();
    return {width, number()};
  }
};

void check(int length, int configured, std::optional<int> minimum, std::optional<int> area, int frame) {
  if (length < 1) std::abort();
  const std::int64_t wanted = configured < 1 ? 1 : configured;
  if (!area) {
    if (length != wanted) std::abort();
    return;
  }
  const std::int64_t room = std::max<std::int64_t>(std::int64_t{*area} - std::max(frame, 0), 1);
  if (wanted <= room && length != wanted) std::abort();
  if (length > room && length != minimum.value_or(0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool has_minimum = (data[0] & 1) != 0, has_monitor = (data[0] & 2) != 0, has_work_area = (data[0] & 4) != 0;
  Reader in{data + 1, size - 1};
  const Size configured = in.pair();
  const Size minimum_size = in.pair();
  const Size monitor = in.pair();
  const Size work_area = in.pair();
  const Size frame = in.pair();
  const std::optional<Size> minimum = has_minimum ? std::optional(minimum_size) : std::nullopt;
  std::optional<Size> area;
  if (has_monitor) {
    area = quendal::shell::room_on_monitor(monitor, has_work_area ? std::optional(work_area) : std::nullopt);
    if (!has_work_area) {
      for (const auto [side, room] : {std::pair{monitor.width, area->width}, std::pair{monitor.height, area->height}}) {
        const std::int64_t expected = std::int64_t{side} - quendal::shell::kUnknownPanelsMargin;
        if (room != (expected > 0 ? expected : 0)) std::abort();
      }
    } else if (*area != work_area) {
      std::abort();
    }
  }
  const Size got = quendal::shell::starting_size(configured, minimum, area, frame);
  // A work area with no room in it is no work area known (a monitor being set up).
  const bool known = area && area->width > 0 && area->height > 0;
  const auto side = [&](int Size::*of) {
    check(got.*of, configured.*of, minimum ? std::optional((*minimum).*of) : std::nullopt,
          known ? std::optional((*area).*of) : std::nullopt, frame.*of);
  };
  side(&Size::width);
  side(&Size::height);
  return 0;
}
