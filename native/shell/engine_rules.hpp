#pragma once
// Rules the engine glue asks for when it sets up web contexts, web views and windows: who may
// drive the engine remotely, which navigations go ahead, and how a window starts resizable.

#include <optional>
#include <string_view>
#include <vector>

#include "bridge/plugin.hpp"
#include "shell/window_options.hpp"

namespace quendal::shell {

// Remote automation (a web driver's session) is allowed only for the first web context of the
// process, and only when the automation switch's value is exactly "true"; `switch_value` is
// nothing when the variable is unset.
bool automation_allowed(std::optional<std::string_view> switch_value, bool first_context);

// A navigation to `uri` goes ahead unless a plugin's hook refuses it (asked in registration
// order, the first refusal decides). A URL that cannot be parsed is allowed without asking.
bool navigation_allowed(std::string_view uri, const std::vector<bridge::PluginPtr>& plugins);

// Whether the window is resizable when it is created: one that starts maximised is, because the
// toolkit maximises only a resizable window; its own setting applies once it is maximised.
bool resizable_at_creation(const WindowOptions& options);

}  // namespace quendal::shell
