/*
 * Converts the JSON entries of a scope into compiled patterns and decides from them whether a URL
 * or path may be opened with a given program. Conversion happens once: from_lists sends both lists
 * through parse_scope_entry, which replaces a leading base-directory variable, compiles the
 * pattern and attaches the parsed `app` rule. The first entry that fails makes the whole scope
 * fail, so a partly converted scope is not handed out. The two queries only read the stored lists,
 * look at deny entries before allow entries and refuse when nothing matches.
 */
#include "opener/scope.hpp"

#include <cstdlib>

#include "base/names.hpp"
#include "opener/errors.hpp"

namespace quendal::opener {
namespace {

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to the empty text counts as unset, so the fallback of the caller applies: an
  // empty TMPDIR still gives /tmp.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// A directory inserted into a pattern must match only itself: its wildcard characters are
// written as one-character classes.
std::string escape_for_pattern(std::string_view directory) {
  std::string escaped;
  for (const char c : directory) {
    // For example, /srv/a[1]* becomes /srv/a[[]1][*]; a ']' is copied unchanged.
    if (c == '*' || c == '?' || c == '[') {
      escaped += '[';
      escaped += c;
      escaped += ']';
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// "$NAME/rest" -> directory + "/rest"; "$NAME" -> directory; other patterns stay as they are.
// Nothing when the pattern names a base directory that is not known.
std::optional<std::string> resolve_path_pattern(std::string_view pattern, const BaseDirectories& bases) {
  if (!pattern.starts_with('$')) return std::string(pattern);
  const std::size_t end = pattern.find('/');
  // The name runs from after the '$' to the first slash, hence end - 1 characters: in "$DATA/x"
  // the slash is at 5 and the name is the 4 characters from index 1. Only a slash ends it, so
  // "$HOMEdir" looks up "HOMEdir".
  const std::string_view name = pattern.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  const auto directory = bases.find(name);
  if (!directory) return std::nullopt;
  std::string resolved = escape_for_pattern(*directory);
  // The rest is appended unescaped from its slash onwards, so wildcards written in the entry stay
  // active.
  if (end != std::string_view::npos) resolved += pattern.substr(end);
  return resolved;
}

// Compares whole components: "a/../b" has one, "a/..b" has not. After the last slash find gives
// npos, which min turns into the size; start then becomes size + 1 and ends the loop.
bool has_parent_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// A program's arguments are C strings: a NUL byte would cut the text the launcher receives
// short of the text that was checked, so such a text is never allowed.
bool reaches_launcher_whole(std::string_view text) { return text.find('\0') == std::string_view::npos; }

// The explicit string_view selects the overload above; a plain string could convert to either
// parameter type.
bool reaches_launcher_whole(const std::optional<std::string>& program) {
  return !program || reaches_launcher_whole(std::string_view(*program));
}

}  // namespace

Result<Application> Application::parse(const nlohmann::json* value) {
  Application app;
  // Only an absent `app` is the default; JSON null is neither a boolean nor a text.
  if (!value) return app;
  if (value->is_boolean()) {
    app.kind_ = value->get<bool>() ? Kind::Any : Kind::None;
    return app;
  }
  if (value->is_string()) {
    app.kind_ = Kind::Program;
    app.program_ = value->get<std::string>();
    return app;
  }
  return Failure{std::string(errors::kApplicationShape)};
}

bool Application::accepts(const std::optional<std::string>& program) const {
  switch (kind_) {
    case Kind::Default:
      return !program.has_value();
    case Kind::Any:
      return true;
    case Kind::None:
      return false;
    case Kind::Program:
      // The comparison is on the exact text, so an entry for "viewer" does not accept
      // "/usr/bin/viewer".
      return program.has_value() && *program == program_;
  }
  return false;
}

BaseDirectories BaseDirectories::from_environment() {
  BaseDirectories bases;
  bases.directories["TEMP"] = environment_text("TMPDIR").value_or("/tmp");
  const auto home = environment_text("HOME");
  if (home) bases.directories["HOME"] = *home;
  // The variable wins over the home directory. With neither, the loop below adds no name, so both
  // $DATA and $APPDATA, for example, stay unknown.
  const auto user_directory = [&](const char* variable, std::string_view below_home) -> std::optional<std::string> {
    if (auto set = environment_text(variable)) return set;
    if (home) return *home + std::string(below_home);
    return std::nullopt;
  };
  const std::pair<const char*, std::optional<std::string>> user_directories[] = {
      {"DATA", user_directory("XDG_DATA_HOME", "/.local/share")},
      {"CONFIG", user_directory("XDG_CONFIG_HOME", "/.config")},
      {"CACHE", user_directory("XDG_CACHE_HOME", "/.cache")},
  };
  for (const auto& [name, directory] : user_directories) {
    if (!directory) continue;
    bases.directories[name] = *directory;
    bases.directories["APP" + std::string(name)] = *directory + "/" + std::string(base::names::kAppIdentifier);
  }
  return bases;
}

std::optional<std::string> BaseDirectories::find(std::string_view name) const {
  const auto found = directories.find(name);
  if (found == directories.end()) return std::nullopt;
  return found->second;
}

Result<ScopeEntry> parse_scope_entry(const nlohmann::json& value, const BaseDirectories& bases) {
  // Members that are not text count as absent: {"url": 5} fails with the entry shape error, while
  // {"url": 5, "path": "/a"} is a path entry.
  const auto text_member = [&](const char* key) -> const nlohmann::json* {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? &*found : nullptr;
  };
  const nlohmann::json* url = text_member("url");
  const nlohmann::json* path = text_member("path");
  if (!url && !path) return Failure{std::string(errors::kEntryShape)};

  const auto app_member = value.find("app");
  // Parsed before the pattern, so a malformed `app` fails even when the base directory of the path
  // is unknown.
  auto app = Application::parse(app_member != value.end() ? &*app_member : nullptr);
  if (!app) return app.failure();

  // An entry with both members becomes a URL entry and its path is not read.
  if (url) {
    auto pattern = base::Glob::compile(url->get<std::string>());
    if (!pattern) return pattern.failure();
    return ScopeEntry(UrlEntry{std::move(*pattern), *app});
  }
  const auto resolved = resolve_path_pattern(path->get<std::string>(), bases);
  // An unknown base directory is not a failure, since that would reject the other entries of the
  // scope too.
  if (!resolved) return ScopeEntry(PathEntry{std::nullopt, *app});
  auto pattern = base::Glob::compile(*resolved);
  if (!pattern) return pattern.failure();
  return ScopeEntry(PathEntry{std::move(*pattern), *app});
}

Result<OpenerScope::Side> OpenerScope::convert(const std::vector<nlohmann::json>& values,
                                               const BaseDirectories& bases) {
  Side side;
  for (const auto& value : values) {
    auto entry = parse_scope_entry(value, bases);
    if (!entry) return entry.failure();
    if (auto* url = std::get_if<UrlEntry>(&*entry)) {
      side.urls.push_back(std::move(*url));
    } else {
      side.paths.push_back(std::get<PathEntry>(std::move(*entry)));
    }
  }
  return side;
}

Result<OpenerScope> OpenerScope::from_lists(const bridge::ScopeLists& lists, const BaseDirectories& bases) {
  OpenerScope scope;
  auto allow = convert(lists.allow, bases);
  if (!allow) return allow.failure();
  auto deny = convert(lists.deny, bases);
  if (!deny) return deny.failure();
  scope.allow_ = std::move(*allow);
  scope.deny_ = std::move(*deny);
  return scope;
}

bool OpenerScope::allows_url(std::string_view url, const std::optional<std::string>& program) const {
  if (!reaches_launcher_whole(url) || !reaches_launcher_whole(program)) return false;
  // The `app` rule counts on the deny side as well: a deny entry without `app` stops only calls
  // that name no program.
  const auto matches = [&](const UrlEntry& entry) { return entry.pattern.matches(url) && entry.app.accepts(program); };
  for (const auto& entry : deny_.urls) {
    if (matches(entry)) return false;
  }
  for (const auto& entry : allow_.urls) {
    if (matches(entry)) return true;
  }
  return false;
}

bool OpenerScope::allows_path(std::string_view path, const std::optional<std::string>& program,
                              bool require_literal_leading_dot) const {
  if (!reaches_launcher_whole(path) || !reaches_launcher_whole(program)) return false;
  base::GlobOptions options;
  options.require_literal_leading_dot = require_literal_leading_dot;
  const auto pattern_matches = [&](const PathEntry& entry) {
    return entry.pattern && entry.pattern->matches(path, options);
  };
  for (const auto& entry : deny_.paths) {
    if (pattern_matches(entry)) return false;
  }
  if (has_parent_component(path)) return false;
  for (const auto& entry : allow_.paths) {
    if (pattern_matches(entry) && entry.app.accepts(program)) return true;
  }
  return false;
}

}  // namespace quendal::opener
