/*
 * Turns a URL or path into one or more launcher commands and starts the first that works. With a
 * named program, launch makes a single attempt; otherwise it walks the chain from
 * default_launchers and passes each candidate to start_detached with the caller's environment.
 * That environment also shapes the chain, since the WSL variables are read from it and not from
 * the process. Only the WSL check is kept between calls.
 */
#include "opener/launch.hpp"

#include "base/text.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace quendal::opener {
namespace {

// Gives nullopt when the file cannot be opened, while an empty file gives an empty text.
std::optional<std::string> read_lower_case(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return base::ascii_lowercase(text);
}

// Either kernel text naming Microsoft makes WSL likely. A Docker container on such a machine shows
// the same kernel, so a Docker marker file or cgroup entry turns the answer back to false.
bool detect_wsl() {
  const auto mentions_microsoft = [](const char* path) {
    const auto text = read_lower_case(path);
    return text && text->find("microsoft") != std::string::npos;
  };
  if (!mentions_microsoft("/proc/sys/kernel/osrelease") && !mentions_microsoft("/proc/version")) return false;
  // The error_code overload keeps exists from throwing; a check that fails counts as no marker
  // file.
  std::error_code ignored;
  if (std::filesystem::exists("/.dockerenv", ignored)) return false;
  const auto cgroup = read_lower_case("/proc/self/cgroup");
  return !(cgroup && cgroup->find("docker") != std::string::npos);
}

std::string with_backslashes(std::string_view text) {
  std::string converted(text);
  std::replace(converted.begin(), converted.end(), '/', '\\');
  return converted;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

LaunchEnvironment LaunchEnvironment::current() {
  LaunchEnvironment environment;
  for (char** entry = environ; entry && *entry; ++entry) environment.variables.emplace_back(*entry);
  return environment;
}

std::optional<std::string> LaunchEnvironment::find(std::string_view name) const {
  for (const auto& variable : variables) {
    // The length test keeps the index in range, and the "=" test stops PATH from matching
    // "PATHEXT=x".
    if (variable.size() > name.size() && variable.starts_with(name) && variable[name.size()] == '=') {
      return variable.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

// Changes the first matching entry only, which is also the one find returns.
void LaunchEnvironment::set(std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (auto& variable : variables) {
    if (variable.starts_with(name) && variable.size() > name.size() && variable[name.size()] == '=') {
      variable = std::move(entry);
      return;
    }
  }
  variables.push_back(std::move(entry));
}

std::string safe_target(std::string_view target) {
  return target.starts_with('-') ? "./" + std::string(target) : std::string(target);
}

std::string windows_target(std::string_view target, std::string_view distribution) {
  if (!g_utf8_validate_len(target.data(), target.size(), nullptr) || !target.starts_with('/')) {
    return std::string(target);
  }
  constexpr std::string_view kMount = "/mnt/";
  if (target.starts_with(kMount) && target.size() > kMount.size() && is_ascii_letter(target[kMount.size()])) {
    const std::string drive = std::string(1, static_cast<char>(std::toupper(target[kMount.size()]))) + ":\\";
    // For "/mnt/c/a" this is "/a", giving "C:\a". For "/mnt/cd/x" it is "d/x", which matches
    // neither case below, so the path is treated as one inside the distribution.
    const std::string_view after = target.substr(kMount.size() + 1);
    if (after.empty()) return drive;
    if (after.starts_with('/')) return drive + with_backslashes(after.substr(1));
  }
  if (distribution.empty()) return std::string(target);
  // The target's own leading slash becomes the separator after the distribution: "/home/a" in "D"
  // gives "\\wsl$\D\home\a".
  return "\\\\wsl$\\" + std::string(distribution) + with_backslashes(target);
}

std::vector<LaunchCommand> default_launchers(std::string_view target, bool under_wsl,
                                             const LaunchEnvironment& environment) {
  std::vector<LaunchCommand> chain;
  if (under_wsl) {
    // The target travels in the environment, never inside the PowerShell command text, so it
    // cannot be read as PowerShell code; WSLENV hands the variable over to Windows.
    const std::string inherited = environment.find("WSLENV").value_or("");
    std::string wslenv(kTargetVariable);
    // Names already listed stay shared: "A:B" becomes "OPENER_TARGET:A:B".
    if (!inherited.empty()) wslenv += ":" + inherited;
    const std::string converted = windows_target(target, environment.find("WSL_DISTRO_NAME").value_or(""));
    chain.push_back({"powershell.exe",
                     {"-NoProfile", "-NonInteractive", "-Command",
                      "Start-Process -FilePath $env:" + std::string(kTargetVariable)},
                     {{std::string(kTargetVariable), converted}, {"WSLENV", wslenv}}});
  }
  const std::string safe = safe_target(target);
  chain.push_back({"xdg-open", {safe}, {}});
  chain.push_back({"gio", {"open", safe}, {}});
  chain.push_back({"gnome-open", {safe}, {}});
  // kde-open takes "--" as the end of its options, so the target goes unchanged.
  chain.push_back({"kde-open", {"--", std::string(target)}, {}});
  return chain;
}

bool running_under_wsl() {
  static const bool under_wsl = detect_wsl();  // initialised once, thread-safe
  return under_wsl;
}

Result<void> launch(std::string_view target, const std::optional<std::string>& program,
                    const LaunchEnvironment& environment) {
  // A named program skips the chain, so its target is not converted to a Windows path even under
  // WSL.
  if (program) return start_detached({*program, {std::string(target)}, {}}, environment);
  Result<void> outcome;
  // The chain always holds at least four candidates, so outcome is set before the final return.
  // Success means only that a program started: one that starts and then fails to open the target
  // does not bring in the next.
  for (const auto& candidate : default_launchers(target, running_under_wsl(), environment)) {
    outcome = start_detached(candidate, environment);
    if (outcome) return outcome;
  }
  return outcome;
}

}  // namespace quendal::opener
