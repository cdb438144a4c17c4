#pragma once
// Window events as pages see them (their roles and payloads, in physical pixels), the close
// hold (a close request is an event first, and a page listening for it on that very window
// decides whether the window goes), and what a window's end means for the run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/event_registry.hpp"

namespace quendal::shell {

// The roles of the window events, each written only here: the page API's `BridgeEvent` names
// are filled into its script from kWindowEventRoles (render_window_event_names).
inline constexpr std::string_view kResize = "resize";
inline constexpr std::string_view kMove = "move";
inline constexpr std::string_view kCloseRequested = "close-requested";
inline constexpr std::string_view kDestroyed = "destroyed";
inline constexpr std::string_view kFocus = "focus";
inline constexpr std::string_view kBlur = "blur";
inline constexpr std::string_view kScaleChange = "scale-change";
inline constexpr std::string_view kThemeChanged = "theme-changed";
inline constexpr std::string_view kDragEnter = "drag-enter";
inline constexpr std::string_view kDragOver = "drag-over";
inline constexpr std::string_view kDragDrop = "drag-drop";
inline constexpr std::string_view kDragLeave = "drag-leave";

// Each role under its name in the page API's `BridgeEvent`.
struct WindowEventRoleName {
  std::string_view page_name;
  std::string_view role;
};
inline constexpr std::array<WindowEventRoleName, 12> kWindowEventRoles{{
    {"WINDOW_RESIZED", kResize},
    {"WINDOW_MOVED", kMove},
    {"WINDOW_CLOSE_REQUESTED", kCloseRequested},
    {"WINDOW_DESTROYED", kDestroyed},
    {"WINDOW_FOCUS", kFocus},
    {"WINDOW_BLUR", kBlur},
    {"WINDOW_SCALE_FACTOR_CHANGED", kScaleChange},
    {"WINDOW_THEME_CHANGED", kThemeChanged},
    {"DRAG_ENTER", kDragEnter},
    {"DRAG_OVER", kDragOver},
    {"DRAG_DROP", kDragDrop},
    {"DRAG_LEAVE", kDragLeave},
}};

struct WindowEvent {
  std::string role;
  nlohmann::json payload;
};

// A window's inner size and position in logical pixels, as the toolkit reports them.
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The events one configure report means: "resize" when the size changed, "move" when the
// position did, against the geometry reported last (updated to `now`).
std::vector<WindowEvent> configure_events(WindowGeometry& last, const WindowGeometry& now, int scale);

// "resize" with the inner size in physical pixels.
WindowEvent resize_event(int width, int height, int scale);
// "scale-change" with the new factor and the inner size in physical pixels.
WindowEvent scale_change_event(int scale, int width, int height);
// "focus" or "blur", without payload.
WindowEvent focus_event(bool focused);

// A window's states as the toolkit reports them, one flag each; the glue fills a set of them,
// WindowStateFlags, from the toolkit's own bits.
namespace window_state {
enum Flag : std::uint32_t {
  withdrawn = 1u << 0,
  minimized = 1u << 1,
  maximized = 1u << 2,
  sticky = 1u << 3,
  fullscreen = 1u << 4,
  above = 1u << 5,
  below = 1u << 6,
  focused = 1u << 7,
  tiled = 1u << 8,
  top_tiled = 1u << 9,
  top_resizable = 1u << 10,
  right_tiled = 1u << 11,
  right_resizable = 1u << 12,
  bottom_tiled = 1u << 13,
  bottom_resizable = 1u << 14,
  left_tiled = 1u << 15,
  left_resizable = 1u << 16,
};
}  // namespace window_state
using WindowStateFlags = std::uint32_t;

// Whether a change of the window's states (`changed`: the flags that changed) reaches pages:
// maximising, minimising and fullscreen come as a resize with the current size (the window
// events have no state event of their own; a page asks the window for its state when a resize
// arrives). Focus has events of its own; tiling and the rest come with a configure report when
// they change the size.
bool state_change_reports_resize(WindowStateFlags changed);

// Whether the run ends now that a window is gone and `windows_left` remain: the last window's
// end ends the program, with status 0.
bool run_ends(std::size_t windows_left);

// The event name of a window event role ("resize", "close-requested", …) on the page side.
std::string window_event_name(std::string_view role);

// kWindowEventRoles as the page API's `BridgeEvent` object: a JSON object of page name → event
// name, e.g. {"WINDOW_RESIZED":"bridge://resize",…}.
std::string render_window_event_names();

// Whether a close request of `window_label` waits for the page (true) or destroys the window now.
bool close_is_held(const EventRegistry& events, std::string_view window_label);

}  // namespace quendal::shell
