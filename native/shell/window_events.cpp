#include "shell/window_events.hpp"

#include "bridge/wire_names.hpp"

namespace quendal::shell {

std::string window_event_name(std::string_view role) {
  return std::string(bridge::wire::kEventPrefix) + std::string(role);
}

bool close_is_held(const EventRegistry& events, std::string_view window_label) {
  return events.has_window_listener(window_event_name(kCloseRequested), window_label);
}

}  // namespace quendal::shell
