/*
 * Joins a plugin name and a command name into one key and splits such a key again.
 */
#include "bridge/command_key.hpp"

namespace quendal::bridge {

std::string plugin_command_key(std::string_view plugin, std::string_view command) {
  std::string key(kPluginCommandPrefix);
  key.append(plugin);
  key += kPluginCommandSeparator;
  key.append(command);
  return key;
}

std::optional<PluginCommand> split_plugin_command(std::string_view key) {
  if (!is_plugin_command(key)) return std::nullopt;
  const auto rest = key.substr(kPluginCommandPrefix.size());
  const auto bar = rest.find(kPluginCommandSeparator);
  if (bar == std::string_view::npos) return PluginCommand{std::string(rest), ""};
  const auto inner = rest.substr(bar + 1);
  // "plugin:a|b|c" gives {"a", "b"}; when no second bar exists, `find` returns npos and the whole
  // remainder is kept.
  return PluginCommand{std::string(rest.substr(0, bar)), std::string(inner.substr(0, inner.find(kPluginCommandSeparator)))};
}

}  // namespace quendal::bridge
