#pragma once
// The plugin "opener": opens URLs and paths with the desktop's programs and reveals files in
// the file manager, within the scope the command authority hands to each call.

#include <functional>
#include <memory>

#include "opener/launch.hpp"
#include "bridge/plugin.hpp"

namespace quendal::opener {

inline constexpr std::string_view kOpenerPluginName = "opener";

// Launched programs inherit the process environment as it is at the time of the call.
std::shared_ptr<bridge::Plugin> make_opener_plugin();

// As above, with the launch environment taken from `environment` for every call.
std::shared_ptr<bridge::Plugin> make_opener_plugin(std::function<opener::LaunchEnvironment()> environment);

}  // namespace quendal::opener
