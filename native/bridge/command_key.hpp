#pragma once
// The command key of a plugin command, "plugin:" + plugin name + "|" + command name, written and
// read here only. The page side builds the same form in one helper, the global API's
// `pluginInvoke` (bridge/js/api/head.js); a unit test holds that script to these two pieces.

#include <optional>
#include <string>
#include <string_view>

namespace quendal::bridge {

inline constexpr std::string_view kPluginCommandPrefix = "plugin:";
inline constexpr char kPluginCommandSeparator = '|';

// Whether the key names a plugin command; any other key is one of the program's own commands.
inline bool is_plugin_command(std::string_view key) { return key.starts_with(kPluginCommandPrefix); }

// "plugin:" + plugin + "|" + command.
std::string plugin_command_key(std::string_view plugin, std::string_view command);

// A plugin command's key split at "|": "plugin:opener|open_url" → {"opener", "open_url"}.
struct PluginCommand {
  std::string plugin;
  std::string command;  // empty when there is no "|"
};
// Nothing for a key without the prefix; pieces after a second "|" are ignored.
std::optional<PluginCommand> split_plugin_command(std::string_view key);

}  // namespace quendal::bridge
