#pragma once
// What start-up reads from the process environment, behind a small view so that the decisions
// made from it are plain functions that tests can feed by hand.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::app {

// A read-only view of the environment. The program only reads variables, never sets them.
struct EnvironmentView {
  // The value of a variable, or nothing when it is unset.
  std::function<std::optional<std::string>(std::string_view name)> variable;
  // The current account's home directory from the user database, or nothing. Asked only when
  // a decision needs it, since the lookup may go through the system's name services.
  std::function<std::optional<std::string>()> account_home;

  // The real process environment and user database.
  static EnvironmentView of_process();

  std::optional<std::string> get(std::string_view name) const { return variable ? variable(name) : std::nullopt; }
  std::optional<std::string> user_database_home() const { return account_home ? account_home() : std::nullopt; }
};

// Kept as managed state: the command-line arguments after the program name (never interpreted) and
// the packaged-image variables, when set.
struct EnvironmentSnapshot {
  std::vector<std::string> arguments;
  std::optional<std::string> appimage;
  std::optional<std::string> appdir;
};

EnvironmentSnapshot take_environment_snapshot(std::span<const std::string> command_line, const EnvironmentView& env);

// The process's own command line, program name first (read from /proc/self/cmdline, because `run`
// is given no arguments).
std::vector<std::string> process_command_line();

}  // namespace quendal::app
