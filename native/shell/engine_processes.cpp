#include "shell/engine_processes.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace quendal::shell {
namespace {

std::optional<pid_t> number_of(std::string_view text) {
  pid_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parent in /proc/PID/stat: the field after the state, which follows the last ")" (the
// command name in parentheses may itself hold ")" or spaces).
std::optional<pid_t> parent_of(const std::filesystem::path& process) {
  std::ifstream file(process / "stat");
  std::stringstream text;
  text << file.rdbuf();
  const std::string stat = text.str();
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state, parent;
  if (!(fields >> state >> parent)) return std::nullopt;
  return number_of(parent);
}

}  // namespace

std::vector<pid_t> descendant_processes_named(pid_t root, std::string_view executable_name,
                                              const std::filesystem::path& proc) noexcept {
  std::vector<pid_t> found;
  try {
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    // Stepped with an error code: the range-for's increment throws when a read of the directory
    // fails.
    for (std::filesystem::directory_iterator entry(proc, error), end; !error && entry != end; entry.increment(error)) {
      const auto pid = number_of(entry->path().filename().native());
      if (!pid) continue;
      if (const auto parent = parent_of(entry->path())) children.emplace(*parent, *pid);
    }
    std::set<pid_t> visited{root};
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
      const pid_t parent = pending.back();
      pending.pop_back();
      const auto [first, last] = children.equal_range(parent);
      for (auto child = first; child != last; ++child) {
        if (!visited.insert(child->second).second) continue;
        pending.push_back(child->second);
        std::error_code unreadable;  // another user's process, or one that just ended
        const auto exe = std::filesystem::read_symlink(proc / std::to_string(child->second) / "exe", unreadable);
        if (!unreadable && exe.filename() == executable_name) found.push_back(child->second);
      }
    }
  } catch (const std::exception&) {
    // Out of memory: the processes found so far.
  }
  return found;
}

// Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage for C++.
base::UniqueFd watch_process_end(pid_t pid) {
  return base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

}  // namespace quendal::shell
