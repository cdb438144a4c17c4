#pragma once
// The desktop portal's colour-scheme setting, over libdbus-1.

#include <cstdint>
#include <functional>
#include <optional>

namespace quendal::gtk {

// Blocking Read of org.freedesktop.appearance / color-scheme with a 5-second time-out:
// 0 no preference, 1 prefer dark, 2 prefer light; nothing when the portal does not answer.
// Once a watch was started, the Read waits for its subscription first.
std::optional<std::uint32_t> query_portal_color_scheme();

// Watches the portal's SettingChanged signal for the colour scheme on a thread of its own, which
// also connects and subscribes, and calls `changed` on the main thread with each new value.
void watch_portal_color_scheme(std::function<void(std::uint32_t)> changed);

}  // namespace quendal::gtk
