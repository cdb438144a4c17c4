/*
 * Turns a base-directory number from the page into an absolute or joined folder path. The
 * environment and the user-dirs file are first read into a plain record, and resolution then works
 * on that record alone, so it touches neither the process environment nor the disk. An empty
 * string means "not set" from the first read up to resolution, where it becomes a failure. Paths
 * are normalised as text, so symbolic links are not followed and the folders need not exist.
 */
#include "shell/directories.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace quendal::shell {
namespace {

namespace fs = std::filesystem;

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// XDG_*_HOME counts only when absolute (the base-directory rules say to ignore relative ones).
std::string absolute_env(const char* name) {
  auto value = env_text(name);
  return !value.empty() && value[0] == '/' ? value : std::string();
}

// An unset home must give an empty text too: joining it anyway would turn ".config" into
// "/.config", a folder at the root that looks set.
std::string or_home(const std::string& value, const std::string& home, const char* below) {
  if (!value.empty()) return value;
  return home.empty() ? std::string() : home + "/" + below;
}

enum class Base { Config, Data, Cache, Bin, Home, Runtime, Temp, Resource, User, Fonts };

struct Directory {
  std::string_view name;  // as the page's enum names it
  Base base;
  // Must equal a key that parse_user_dirs produces, that is, the variable's name without its
  // affixes.
  std::string_view user_dir = {};  // for Base::User
  bool app_specific = false;
  std::string_view below = {};  // a folder under the app-specific one
};

// Indexed by the page's enum value minus one.
constexpr std::array<Directory, 23> kDirectories{{
    {"Audio", Base::User, "MUSIC"},
    {"Cache", Base::Cache},
    {"Config", Base::Config},
    {"Data", Base::Data},
    {"LocalData", Base::Data},
    {"Document", Base::User, "DOCUMENTS"},
    {"Download", Base::User, "DOWNLOAD"},
    {"Picture", Base::User, "PICTURES"},
    {"Public", Base::User, "PUBLICSHARE"},
    {"Video", Base::User, "VIDEOS"},
    {"Resource", Base::Resource},
    {"Temp", Base::Temp},
    {"AppConfig", Base::Config, {}, true},
    {"AppData", Base::Data, {}, true},
    {"AppLocalData", Base::Data, {}, true},
    {"AppCache", Base::Cache, {}, true},
    {"AppLog", Base::Data, {}, true, "logs"},
    {"Desktop", Base::User, "DESKTOP"},
    {"Executable", Base::Bin},
    {"Font", Base::Fonts},
    {"Home", Base::Home},
    {"Runtime", Base::Runtime},
    {"Template", Base::User, "TEMPLATES"},
}};

// The value of a user-dirs line between its double quotes, as the shell reads a double-quoted
// word: a backslash before $, `, " or \ stands for that character, any other stays. No value
// when the closing quote is missing or text follows it.
std::optional<std::string> unquote(std::string_view quoted) {
  // At least two characters are needed, so a lone quote is refused rather than read as an empty
  // value.
  if (quoted.size() < 2 || quoted.front() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '"') {
      // The closing quote must be the last character; the caller has already trimmed blanks after
      // it.
      if (i + 1 != quoted.size()) return std::nullopt;
      return value;
    }
    if (c == '\\' && i + 1 < quoted.size() && std::string_view("$`\"\\").find(quoted[i + 1]) != std::string_view::npos) {
      // Stepping past the escaped character here keeps an escaped quote from being taken for the
      // closing one: a\"b gives a"b.
      value += quoted[++i];
    } else {
      value += c;
    }
  }
  return std::nullopt;
}

// "." and ".." resolved, one separator between parts, and one alone for the root however many
// it was written with: the path library keeps a leading "//" as a root name, which names no
// other root here.
std::string lexically_normal_text(const fs::path& path) {
  auto text = path.lexically_normal().string();
  if (text.starts_with("//")) {
    // "//srv/x" becomes "/srv/x"; a text of separators alone has no other character to find and
    // becomes "/".
    const auto first = text.find_first_not_of('/');
    text = first == std::string::npos ? std::string("/") : "/" + text.substr(first);
  }
  return text;
}

// The same with no separator at the end.
std::string normal_text(const fs::path& path) {
  // Normalising keeps a final separator ("/a/b/../" gives "/a/"), so it is stripped afterwards;
  // the size check leaves the root "/" whole.
  auto text = lexically_normal_text(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string base_folder(const DirectoryEnvironment& env, const Directory& directory) {
  switch (directory.base) {
    case Base::Config: return or_home(env.config_home, env.home, ".config");
    case Base::Data: return or_home(env.data_home, env.home, ".local/share");
    case Base::Cache: return or_home(env.cache_home, env.home, ".cache");
    case Base::Bin: return or_home(env.bin_home, env.home, ".local/bin");
    case Base::Fonts: {
      const auto data = or_home(env.data_home, env.home, ".local/share");
      // Tested before joining, so that an unset data folder stays empty instead of becoming
      // "/fonts".
      return data.empty() ? data : data + "/fonts";
    }
    case Base::Home: return env.home;
    case Base::Runtime: return env.runtime_dir;
    case Base::Temp: return env.temp;
    case Base::Resource: return env.resource_dir;
    case Base::User: {
      const auto found = env.user_dirs.find(std::string(directory.user_dir));
      // A user directory that the file does not name has no fallback, and its lookup ends as "not
      // set".
      return found == env.user_dirs.end() ? std::string() : found->second;
    }
  }
  return {};
}

}  // namespace

DirectoryEnvironment DirectoryEnvironment::current() {
  DirectoryEnvironment env;
  env.home = absolute_env("HOME");
  env.config_home = absolute_env("XDG_CONFIG_HOME");
  env.data_home = absolute_env("XDG_DATA_HOME");
  env.cache_home = absolute_env("XDG_CACHE_HOME");
  env.bin_home = absolute_env("XDG_BIN_HOME");
  env.runtime_dir = absolute_env("XDG_RUNTIME_DIR");
  env.temp = absolute_env("TMPDIR");
  if (env.temp.empty()) env.temp = "/tmp";
  std::error_code error;
  // With the error code a failed read does not throw; it leaves resource_dir empty, and only
  // requests for that directory fail.
  const auto executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) env.resource_dir = executable.parent_path().string();
  const auto config = or_home(env.config_home, env.home, ".config");
  if (!config.empty()) {
    // A missing or unreadable file yields an empty text, hence no user directories.
    std::ifstream file(config + "/user-dirs.dirs");
    std::stringstream text;
    text << file.rdbuf();
    env.user_dirs = parse_user_dirs(text.str(), env.home);
  }
  return env;
}

std::map<std::string, std::string> parse_user_dirs(const std::string& text, const std::string& home) {
  std::map<std::string, std::string> dirs;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const auto key = line.substr(0, equals);
    // The two affixes take 8 characters, so a key must be longer to leave a name: "XDG_MUSIC_DIR"
    // has 13 and leaves the 5 of "MUSIC".
    if (key.size() <= 8 || key.rfind("XDG_", 0) != 0 || key.substr(key.size() - 4) != "_DIR") continue;
    auto value = line.substr(equals + 1);
    const auto end = value.find_last_not_of(" \t\r");
    value = end == std::string::npos ? std::string() : value.substr(0, end + 1);
    // "$HOME" counts only as written, unescaped, at the start.
    const bool under_home = value.rfind("\"$HOME", 0) == 0 && (value.size() == 6 || value[6] == '/' || value[6] == '"');
    // Cutting 6 characters drops the opening quote and $HOME, so a quote is put back for unquote:
    // "$HOME/Music" becomes "/Music", and home is prepended to the result.
    auto unquoted = unquote(under_home ? "\"" + value.substr(6) : value);
    if (!unquoted) continue;
    if (under_home) {
      if (home.empty()) continue;
      value = home + *unquoted;
    } else if (unquoted->empty() || unquoted->front() != '/') {
      // Also drops an escaped \$HOME or a name such as $HOMEX, since both still begin with a
      // dollar sign after unquoting.
      continue;
    } else {
      value = *unquoted;
    }
    // Assignment lets the last valid line for a name win; an ignored line leaves an earlier value
    // in place.
    dirs[key.substr(4, key.size() - 8)] = lexically_normal_text(value);
  }
  return dirs;
}

Result<std::string> resolve_directory(const DirectoryEnvironment& environment, std::uint32_t directory,
                                      const std::string& identifier, const std::optional<std::string>& relative) {
  // Zero has to be refused before the subtraction below, which would wrap around in unsigned
  // arithmetic.
  if (directory < 1 || directory > kDirectories.size()) {
    return Failure{"unknown base directory " + std::to_string(directory)};
  }
  const auto& entry = kDirectories[directory - 1];
  const auto base = base_folder(environment, entry);
  if (base.empty()) return Failure{"the " + std::string(entry.name) + " directory is not set on this desktop"};
  fs::path path(base);
  // The order of the joins fixes the nesting: for 17 (AppLog) with home "/home/u", no data folder
  // set and identifier "org.app", the result is "/home/u/.local/share/org.app/logs", with any
  // relative part after that.
  if (entry.app_specific) path /= identifier;
  if (!entry.below.empty()) path /= std::string(entry.below);
  if (relative && !relative->empty()) path /= *relative;
  return normal_text(path);
}

std::string resolve_paths(const std::string& cwd, const std::vector<std::string>& paths) {
  fs::path resolved(cwd);
  for (const auto& part : paths) {
    if (part.empty()) continue;
    resolved /= part;  // an absolute part replaces what came before
  }
  // Normalising once at the end lets ".." reach back across parts: "/a/b" with "../c" and "d/"
  // gives "/a/c/d".
  return normal_text(resolved);
}

}  // namespace quendal::shell
