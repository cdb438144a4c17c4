#pragma once
// The window commands a page's window facility may ask for, by name, and what each one needs.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quendal::shell {

struct WindowCommand {
  enum class Kind {
    SetTitle, Close, Destroy, Show, Hide, Maximize, Unmaximize, Minimize, Unminimize,
    ToggleMaximize, StartDragging, SetFocus, Center,
  };
  Kind kind;
  std::string title;  // SetTitle only
};

// Reads a command name and its arguments: unknown names and a missing or non-text title fail.
Result<WindowCommand> read_window_command(std::string_view name, const nlohmann::json& args);

}  // namespace quendal::shell
