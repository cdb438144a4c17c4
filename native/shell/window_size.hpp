#pragma once
// The size a window starts at: the configured size when it fits the monitor's work area,
// otherwise the largest size that fits, but never below the window's minimum. Nothing is
// remembered between runs: every start decides again.

#include <optional>

namespace quendal::shell {

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// `frame` is what the window adds around its inner size that the work area must hold too (a
// client-side title bar); all sizes in logical pixels. No work area known: the configured size.
Size starting_size(Size configured, std::optional<Size> minimum, std::optional<Size> work_area, Size frame = {});

// What a desktop's panels and a window's title bar may take of a monitor when nothing says how
// much: each side of the room a window is fitted into is the monitor's less this.
inline constexpr int kUnknownPanelsMargin = 64;

// The room a new window is fitted into on a monitor of `monitor` size: its work area when the
// display server tells it (X11), else (Wayland tells no client) the monitor less the margin.
Size room_on_monitor(Size monitor, std::optional<Size> work_area);

}  // namespace quendal::shell
