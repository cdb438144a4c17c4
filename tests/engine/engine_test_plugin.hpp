#pragma once
// A plugin that only the engine tests register ("plugin:test|…"), to drive replies and channels
// of chosen sizes and orders through the real transports. The product ships no such command.

#include <string>
#include <vector>

#include "bridge/authority.hpp"
#include "gtk/application.hpp"
#include "bridge/plugin.hpp"

namespace quendal::engine_tests {

std::vector<std::string> test_plugin_commands();

// The program's permission tables plus grants of every test command to local and remote
// pages of the window `main`. Throws when the tables cannot be derived.
bridge::CommandAuthority authority_with_test_plugin();
bridge::PluginPtr make_test_plugin();

// The application object as the program builds it (plugins, command handler, compiled
// scripts and assets), with the test plugin and its grants added and `data_directory` as the
// web-engine data directory. Throws when a part cannot be built.
gtk::Application* build_test_application(const std::string& data_directory);

}  // namespace quendal::engine_tests
