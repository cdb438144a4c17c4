#pragma once
// What the shell needs to build the application: the settings of each window it honours on this
// platform, and the compiled-in values the core facilities and web views use.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core_plugins.hpp"
#include "web/asset_table.hpp"

namespace quendal::shell {

struct WindowOptions {
  std::string label;
  bool create = true;
  std::string start_url;  // absolute URL loaded by the web view
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, closable = true;
  std::string title;
  bool fullscreen = false, focus = true, focusable = true, maximized = false;
  bool visible = true, decorations = true;
  bool always_on_bottom = false, always_on_top = false, visible_on_all_workspaces = false, skip_taskbar = false;
  bool devtools = false, javascript_disabled = false;
  std::optional<std::string> data_directory;
};

struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // borrowed from constant data
  int width = 0, height = 0;
};

struct ShellConfig {
  std::string identifier;  // names the web-engine data directory
  bool gtk_application_id = false;
  AppIdentity identity;
  std::vector<WindowOptions> windows;
  WindowIcon default_icon;
  std::vector<std::string_view> global_api_scripts;  // borrowed constant texts
  bool freeze_prototype = false;
  web::AssetTable assets;
  std::string trusted_certificate_pem;  // trusted for the host of each window's start URL; may be empty
  std::string trusted_certificate_host;
  // The command-line arguments of the environment snapshot: kept, never interpreted.
  std::vector<std::string> environment_arguments;
  // The web-engine data directory for a window that names none; nothing when no home is known.
  std::function<std::optional<std::string>()> default_data_directory;
};

}  // namespace quendal::shell
