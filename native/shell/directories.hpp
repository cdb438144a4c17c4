#pragma once
// The base directories that pages name by number (the page's BaseDirectory enum) and the
// folders they mean on this desktop, after the XDG base-directory and user-directory rules.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quendal::shell {

// What the desktop says, read once per call: empty texts are unset values.
struct DirectoryEnvironment {
  std::string home;
  std::string config_home, data_home, cache_home, bin_home;  // XDG_*_HOME as set (absolute only)
  std::string runtime_dir;                                   // XDG_RUNTIME_DIR
  std::string temp;                                          // TMPDIR or /tmp
  std::string resource_dir;                                  // the folder of the running executable
  // The XDG user directories by their short name: "MUSIC", "DOCUMENTS", "DOWNLOAD", "PICTURES",
  // "PUBLICSHARE", "VIDEOS", "DESKTOP", "TEMPLATES".
  std::map<std::string, std::string> user_dirs;

  // This process's environment and the user-dirs file of its configuration folder.
  static DirectoryEnvironment current();
};

// The user-dirs file (`XDG_MUSIC_DIR="$HOME/Music"` lines): names without the XDG_ and _DIR
// affixes, "$HOME" expanded; lines that are not absolute or $HOME-relative are ignored.
std::map<std::string, std::string> parse_user_dirs(const std::string& text, const std::string& home);

// The folder of base directory `directory` (1 … 23), the app-specific ones under the folder
// named by `identifier`, joined with `relative` when given.
Result<std::string> resolve_directory(const DirectoryEnvironment& environment, std::uint32_t directory,
                                      const std::string& identifier, const std::optional<std::string>& relative);

// Joins `paths` from `cwd` as a path library's resolve does: an absolute part starts over, the
// result is normalised and has no trailing separator.
std::string resolve_paths(const std::string& cwd, const std::vector<std::string>& paths);

}  // namespace quendal::shell
