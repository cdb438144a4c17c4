// The user-dirs file and the path commands' resolution: every folder read from the file and
// every path resolved is absolute and normal (no "." or ".." part, no empty part, no separator
// at the end but for the root itself).
//   first line  the home directory; second line  a relative path for resolve_directory and the
//   parts of resolve_paths (split at ","); the rest  the user-dirs file
#include <cstdlib>

#include "fuzz_input.hpp"
#include "shell/directories.hpp"

namespace {

void check_normal_absolute(const std::string& path, bool trailing_separator_allowed) {
  if (path.empty() || path.front() != '/') std::abort();
  if (path.size() > 1 && path.starts_with("//")) std::abort();
  if (!trailing_separator_allowed && path.size() > 1 && path.back() == '/') std::abort();
  std::string_view rest(path);
  rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") std::abort();
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  auto text = fuzz::as_text(data, size);
  const std::string home_line(fuzz::take_line(text));
  const std::string relative(fuzz::take_line(text));
  const std::string home = home_line.starts_with('/') ? home_line : "/home/ada";

  shell::DirectoryEnvironment env;
  env.home = home;
  env.temp = "/tmp";
  env.user_dirs = shell::parse_user_dirs(std::string(text), home);
  for (const auto& [name, folder] : env.user_dirs) {
    if (name.empty()) std::abort();
    check_normal_absolute(folder, true);
  }
  for (std::uint32_t directory = 0; directory <= 24; ++directory) {
    const auto resolved = shell::resolve_directory(env, directory, "com.quendal.erp", relative);
    if (resolved) check_normal_absolute(*resolved, false);
  }
  std::vector<std::string> parts;
  std::string_view rest(relative);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    parts.emplace_back(rest.substr(0, comma));
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
  }
  check_normal_absolute(shell::resolve_paths(home, parts), false);
  return 0;
}
