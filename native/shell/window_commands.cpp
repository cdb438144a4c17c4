#include "shell/window_commands.hpp"

namespace quendal::shell {

Result<WindowCommand> read_window_command(std::string_view name, const nlohmann::json& args) {
  for (const auto& [command, kind] : bridge::kWindowActions) {
    if (command != name) continue;
    if (kind != WindowCommand::Kind::SetTitle) return WindowCommand{kind, {}};
    if (!args.is_object() || !args.contains("value") || !args["value"].is_string()) return Failure{"missing title"};
    return WindowCommand{kind, args["value"].get<std::string>()};
  }
  return Failure{"unsupported window command " + std::string(name)};
}

}  // namespace quendal::shell
