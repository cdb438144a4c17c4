#include "shell/window_events.hpp"

#include "bridge/wire_names.hpp"

namespace quendal::shell {

std::string window_event_name(std::string_view role) {
  return std::string(bridge::wire::kEventPrefix) + std::string(role);
}

std::string render_window_event_names() {
  nlohmann::json names = nlohmann::json::object();
  for (const auto& [page_name, role] : kWindowEventRoles) names[std::string(page_name)] = window_event_name(role);
  return names.dump();
}

std::vector<WindowEvent> configure_events(WindowGeometry& last, const WindowGeometry& now, int scale) {
  std::vector<WindowEvent> events;
  if (now.width != last.width || now.height != last.height) events.push_back(resize_event(now.width, now.height, scale));
  if (now.x != last.x || now.y != last.y) events.push_back({std::string(kMove), {{"x", now.x * scale}, {"y", now.y * scale}}});
  last = now;
  return events;
}

WindowEvent resize_event(int width, int height, int scale) {
  return {std::string(kResize), {{"width", width * scale}, {"height", height * scale}}};
}

WindowEvent scale_change_event(int scale, int width, int height) {
  return {std::string(kScaleChange), {{"scaleFactor", scale}, {"size", {{"width", width * scale}, {"height", height * scale}}}}};
}

WindowEvent focus_event(bool focused) { return {std::string(focused ? kFocus : kBlur), nullptr}; }

bool state_change_reports_resize(WindowStateFlags changed) {
  // One matching flag is enough: maximized with focused gives true, focused alone false.
  return (changed & (window_state::maximized | window_state::minimized | window_state::fullscreen)) != 0;
}

bool run_ends(std::size_t windows_left) { return windows_left == 0; }

bool close_is_held(const EventRegistry& events, std::string_view window_label) {
  return events.has_window_listener(window_event_name(kCloseRequested), window_label);
}

}  // namespace quendal::shell
