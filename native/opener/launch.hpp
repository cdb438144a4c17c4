#pragma once
// Handing a URL or a path to the desktop: the launcher chain, the Windows Subsystem for Linux
// rules, and the detached start of the chosen program.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace quendal::opener {

// The environment a launched program inherits, as "NAME=value" texts. Programs without "/" in
// their name are looked up on its PATH.
struct LaunchEnvironment {
  std::vector<std::string> variables;

  static LaunchEnvironment current();
  std::optional<std::string> find(std::string_view name) const;
  // Replaces or adds NAME.
  void set(std::string_view name, std::string_view value);
};

// One program to start: its name (looked up on PATH when it has no "/"), its arguments after
// the program name, and variables set on top of the inherited environment.
struct LaunchCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;

  bool operator==(const LaunchCommand&) const = default;
};

// The name of the variable that carries the target to powershell.exe.
inline constexpr std::string_view kTargetVariable = "OPENER_TARGET";

// A target starting with "-" gets "./" in front, so that a launcher cannot read it as an option.
std::string safe_target(std::string_view target);

// Under Windows Subsystem for Linux, how a target reaches Windows programs: "/mnt/c" -> "C:\",
// "/mnt/c/a/b" -> "C:\a\b", another absolute path -> "\\wsl$\DISTRO\..." (unchanged without a
// distribution name); relative and non-UTF-8 targets stay as they are.
std::string windows_target(std::string_view target, std::string_view distribution);

// The candidates tried in order when no program is named: powershell.exe (only under WSL),
// xdg-open, gio open, gnome-open, kde-open --.
std::vector<LaunchCommand> default_launchers(std::string_view target, bool under_wsl,
                                             const LaunchEnvironment& environment);

// Whether this process runs under Windows Subsystem for Linux, decided once per process.
bool running_under_wsl();

// Starts `command` detached: standard streams on /dev/null, in its own session, not waited
// for. Fails with "{} (os error {})" when the program cannot be started.
Result<void> start_detached(const LaunchCommand& command, const LaunchEnvironment& environment);

// Opens `target` with `program`, or with the first default launcher that starts; the error is
// that of the named program or of the last candidate.
Result<void> launch(std::string_view target, const std::optional<std::string>& program,
                    const LaunchEnvironment& environment);

}  // namespace quendal::opener
