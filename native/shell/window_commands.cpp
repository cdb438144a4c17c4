#include "shell/window_commands.hpp"

#include <array>
#include <utility>

namespace quendal::shell {
namespace {

using Kind = WindowCommand::Kind;

constexpr std::array<std::pair<std::string_view, Kind>, 14> kCommands{{
    {"set_title", Kind::SetTitle},
    {"close", Kind::Close},
    {"destroy", Kind::Destroy},
    {"show", Kind::Show},
    {"hide", Kind::Hide},
    {"maximize", Kind::Maximize},
    {"unmaximize", Kind::Unmaximize},
    {"minimize", Kind::Minimize},
    {"unminimize", Kind::Unminimize},
    {"toggle_maximize", Kind::ToggleMaximize},
    {"internal_toggle_maximize", Kind::ToggleMaximize},
    {"start_dragging", Kind::StartDragging},
    {"set_focus", Kind::SetFocus},
    {"center", Kind::Center},
}};

}  // namespace

Result<WindowCommand> read_window_command(std::string_view name, const nlohmann::json& args) {
  for (const auto& [command, kind] : kCommands) {
    if (command != name) continue;
    if (kind != Kind::SetTitle) return WindowCommand{kind, {}};
    if (!args.is_object() || !args.contains("value") || !args["value"].is_string()) return Failure{"missing title"};
    return WindowCommand{kind, args["value"].get<std::string>()};
  }
  return Failure{"unsupported window command " + std::string(name)};
}

}  // namespace quendal::shell
