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

// Reads what `action` needs from its arguments: a missing or non-text title fails.
Result<WindowCommand> read_window_command(bridge::WindowAction action, const nlohmann::json& args);

}  // namespace quendal::shell
