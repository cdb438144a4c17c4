#pragma once
// A plugin that only the engine tests register ("plugin:test|…"), to drive replies and channels
// of chosen sizes and orders through the real transports. The product ships no such command.

#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace quendal::engine_tests {

std::vector<std::string> test_plugin_commands();
shell::PluginPtr make_test_plugin();

}  // namespace quendal::engine_tests
