#pragma once
// Window events as pages see them, and the close hold: a close request is an event first, and a
// page listening for it on that very window decides whether the window goes.

#include <string>
#include <string_view>

#include "shell/event_registry.hpp"

namespace quendal::shell {

inline constexpr std::string_view kCloseRequested = "close-requested";

// The event name of a window event role ("resize", "close-requested", …) on the page side.
std::string window_event_name(std::string_view role);

// Whether a close request of `window_label` waits for the page (true) or destroys the window now.
bool close_is_held(const EventRegistry& events, std::string_view window_label);

}  // namespace quendal::shell
