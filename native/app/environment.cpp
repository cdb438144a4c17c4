/*
 * Reads the process's variables, account home and command line, and copies what start-up keeps
 * into a snapshot. The view from of_process carries the two readers in the anonymous namespace,
 * and the snapshot is taken through whichever view is passed.
 */
#include "app/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace quendal::app {
namespace {

std::optional<std::string> process_variable(std::string_view name) {
  // The copy supplies the terminating NUL that a string_view need not have.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> process_account_home() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system names no size, so 1024 is only a first guess.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small. From 1024 it doubles up to 1048576 bytes, where a
    // further ERANGE ends as no home.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    // pw_dir points into the local buffer, so the text is copied out.
    return std::string(found->pw_dir);
  }
}

}  // namespace

EnvironmentView EnvironmentView::of_process() { return EnvironmentView{process_variable, process_account_home}; }

EnvironmentSnapshot take_environment_snapshot(std::span<const std::string> command_line, const EnvironmentView& env) {
  EnvironmentSnapshot snapshot;
  // An empty command line has no program name to skip, and begin() + 1 would be out of range.
  if (!command_line.empty()) snapshot.arguments.assign(command_line.begin() + 1, command_line.end());
  snapshot.appimage = env.get("APPIMAGE");
  snapshot.appdir = env.get("APPDIR");
  return snapshot;
}

std::vector<std::string> process_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    // A NUL ends each argument, so empty ones survive: "a\0\0b\0" gives "a", "" and "b".
    const std::size_t end = text.find('\0', start);
    arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

}  // namespace quendal::app
