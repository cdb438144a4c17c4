#pragma once
// The window facility's actions, the commands that change a window, by name. The permission
// table declares its rule pair for each name from this table and the window plugin registers its
// handler for each, so a name cannot be handled without being declared or the other way round.

#include <array>
#include <string_view>
#include <utility>

namespace quendal::bridge {

enum class WindowAction {
  SetTitle, Close, Destroy, Show, Hide, Maximize, Unmaximize, Minimize, Unminimize,
  ToggleMaximize, StartDragging, SetFocus, Center,
};

inline constexpr std::array<std::pair<std::string_view, WindowAction>, 14> kWindowActions{{
    {"set_title", WindowAction::SetTitle},
    {"close", WindowAction::Close},
    {"destroy", WindowAction::Destroy},
    {"show", WindowAction::Show},
    {"hide", WindowAction::Hide},
    {"maximize", WindowAction::Maximize},
    {"unmaximize", WindowAction::Unmaximize},
    {"minimize", WindowAction::Minimize},
    {"unminimize", WindowAction::Unminimize},
    {"toggle_maximize", WindowAction::ToggleMaximize},
    {"internal_toggle_maximize", WindowAction::ToggleMaximize},
    {"start_dragging", WindowAction::StartDragging},
    {"set_focus", WindowAction::SetFocus},
    {"center", WindowAction::Center},
}};

}  // namespace quendal::bridge
