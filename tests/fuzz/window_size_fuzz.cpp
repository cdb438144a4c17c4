// The size a window starts at, for any configured and minimum size, monitor work area and frame
// the toolkit could report: each length is positive; with a work area known it fits the area
// less the frame (at least 1) or is the minimum, and the configured length whenever that fits;
// with none known it is the configured length.
//   bytes  the configured size, the minimum (and whether there is one), the work area (and
//          whether there is one), the frame: little-endian 32-bit numbers, missing bytes 0
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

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
  const bool has_minimum = (data[0] & 1) != 0, has_area = (data[0] & 2) != 0;
  Reader in{data + 1, size - 1};
  const Size configured = in.pair();
  const Size minimum_size = in.pair();
  const Size area_size = in.pair();
  const Size frame = in.pair();
  const std::optional<Size> minimum = has_minimum ? std::optional(minimum_size) : std::nullopt;
  const std::optional<Size> area = has_area ? std::optional(area_size) : std::nullopt;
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
