#pragma once
// The desktop portal's colour-scheme setting, over libdbus-1.

#include <cstdint>
#include <functional>
#include <optional>

#include "base/bounded_answer.hpp"

namespace quendal::gtk {

// Asks the portal for org.freedesktop.appearance / color-scheme (0 no preference, 1 prefer dark,
// 2 prefer light) on a thread of its own. The answer's wait() blocks until the portal answers, or
// at most until shell::kColorSchemeQueryTimeout after this call, whatever the bus does: it gives
// nothing when the portal did not answer by then. Once a watch was started, the Read follows its
// subscription, so that a change after the Read arrives as a signal.
base::BoundedAnswer<std::uint32_t> ask_portal_color_scheme();

// Watches the portal's SettingChanged signal for the colour scheme on a thread of its own, which
// also connects and subscribes, and calls `changed` on the main thread with each new value.
void watch_portal_color_scheme(std::function<void(std::uint32_t)> changed);

}  // namespace quendal::gtk
