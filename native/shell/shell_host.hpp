#pragma once
// What the shell's core facilities need from the windowing glue, free of engine types. The GTK
// application implements it; every member except evaluate_script runs on the main thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "bridge/window_actions.hpp"

namespace quendal::shell {

struct WindowState {
  std::string title;
  int inner_width = 0, inner_height = 0;  // physical pixels
  int outer_width = 0, outer_height = 0;
  int x = 0, y = 0;
  double scale_factor = 1.0;
  bool maximized = false, minimized = false, fullscreen = false, focused = false, decorated = true;
  bool resizable = true, visible = true, closable = true, maximizable = true, minimizable = true;
  bool enabled = true, always_on_top = false;
  std::string theme = "light";
};

// Runs scripts in web views by label: all that the glue's parts need of the host to answer a page
// (reply scripts, event deliveries).
class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;

  // Evaluates `script` in the web view with this label; safe from any thread.
  virtual void evaluate_script(const std::string& webview_label, std::string script) = 0;
};

class ShellHost : public ScriptRunner {
 public:

  virtual std::vector<std::string> window_labels() = 0;
  virtual std::vector<std::string> webview_labels() = 0;
  virtual std::optional<WindowState> window_state(std::string_view label) = 0;

  // A window action (bridge/window_actions.hpp) on the window of `label`, with its arguments
  // (set_title's title).
  virtual Result<void> window_command(std::string_view label, bridge::WindowAction action,
                                      const nlohmann::json& args) = 0;
};

}  // namespace quendal::shell
