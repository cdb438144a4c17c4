#pragma once
// The window actions a page's window facility may ask for (bridge/window_actions.hpp), read with
// what each one needs.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "bridge/window_actions.hpp"

namespace quendal::shell {

struct WindowCommand {
  using Kind = bridge::WindowAction;
  Kind kind;
  std::string title;  // SetTitle only
};

// Reads a command name and its arguments: unknown names and a missing or non-text title fail.
Result<WindowCommand> read_window_command(std::string_view name, const nlohmann::json& args);

}  // namespace quendal::shell
