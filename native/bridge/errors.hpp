#pragma once
// The page-facing error texts of the bridge, each family built in one place.

#include <string>
#include <string_view>

namespace quendal::bridge::errors {

inline std::string not_allowed_by_acl(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

inline std::string plugin_not_found(std::string_view plugin) { return "plugin " + std::string(plugin) + " not found"; }

inline std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

// "invalid args `{key}` for command `{command}`: {message}"
inline std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(message);
}

inline std::string missing_required_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

inline std::string bytes_payload(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

inline std::string invalid_type(std::string_view found, std::string_view wanted) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(wanted);
}

// A value of the right type outside the wanted range: "invalid value: {}, expected {}".
inline std::string invalid_value(std::string_view found, std::string_view wanted) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(wanted);
}

}  // namespace quendal::bridge::errors
