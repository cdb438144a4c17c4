/*
 * Tests each candidate directory in order and takes the first absolute one, then appends the
 * application identifier. Everything is read through the view passed in, and no path is checked on
 * disk.
 */
#include "app/data_directory.hpp"

#include <filesystem>

#include "app/config.hpp"

namespace quendal::app {
namespace {

std::optional<std::filesystem::path> absolute_path(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The user database is asked only when HOME gives no usable path, which spares the lookup in the
// usual case.
std::optional<std::filesystem::path> home_directory(const EnvironmentView& env) {
  if (auto home = absolute_path(env.get("HOME"))) return home;
  return absolute_path(env.user_database_home());
}

}  // namespace

std::optional<std::string> local_data_directory(const EnvironmentView& env) {
  if (auto xdg = absolute_path(env.get("XDG_DATA_HOME"))) return xdg->string();
  if (auto home = home_directory(env)) return (*home / ".local/share").string();
  return std::nullopt;
}

std::optional<std::string> resolve_data_directory(const EnvironmentView& env) {
  auto base = local_data_directory(env);
  if (!base) return std::nullopt;
  // The identifier has to stay a relative path, since joining an absolute one would discard the
  // base.
  return (std::filesystem::path(*base) / kIdentifier).string();
}

}  // namespace quendal::app
