/*
 * Turns a window action and its JSON arguments into a WindowCommand, or a Failure.
 */
#include "shell/window_commands.hpp"

namespace quendal::shell {

Result<WindowCommand> read_window_command(bridge::WindowAction action, const nlohmann::json& args) {
  if (action != WindowCommand::Kind::SetTitle) return WindowCommand{action, {}};
  // The order matters: operator[] on const JSON requires the key to exist.
  if (!args.is_object() || !args.contains("value") || !args["value"].is_string()) return Failure{"missing title"};
  return WindowCommand{action, args["value"].get<std::string>()};
}

}  // namespace quendal::shell
