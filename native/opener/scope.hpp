#pragma once
// The opener's scope: which URLs and paths a page may open, and with which program.
// Entries arrive as JSON values from the command authority and are converted once.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/invoke.hpp"
#include "base/glob.hpp"
#include "base/result.hpp"

namespace quendal::opener {

// The `app` of a scope entry: which program, if any, a call may name.
class Application {
 public:
  enum class Kind { Default, Any, None, Program };

  // absent -> Default, true -> Any, false -> None, a text -> Program. Anything else fails with
  // the "untagged enum Application" text.
  static Result<Application> parse(const nlohmann::json* value);

  // Default accepts only a call without a program, Any every call, None no call, and Program
  // only a call that names exactly that program.
  bool accepts(const std::optional<std::string>& program) const;

  Kind kind() const { return kind_; }

 private:
  Kind kind_ = Kind::Default;
  std::string program_;
};

// Base directories that a path entry may start with, as "$NAME" or "$NAME/rest", by name.
// The names known to from_environment():
//   $HOME      the user's home directory (HOME)
//   $TEMP      the temporary directory (TMPDIR, else /tmp)
//   $DATA      the user's data directory (XDG_DATA_HOME, else $HOME/.local/share)
//   $CONFIG    the user's configuration directory (XDG_CONFIG_HOME, else $HOME/.config)
//   $CACHE     the user's cache directory (XDG_CACHE_HOME, else $HOME/.cache)
//   $APPDATA, $APPCONFIG, $APPCACHE   the three above joined with the application identifier
// A name that is unknown or cannot be resolved (no HOME) makes its entry inert.
struct BaseDirectories {
  std::map<std::string, std::string, std::less<>> directories;

  static BaseDirectories from_environment();
  std::optional<std::string> find(std::string_view name) const;
};

struct UrlEntry {
  base::Glob pattern;
  Application app;
};

// A path entry whose base-directory variable was replaced; `pattern` is nothing when the
// variable could not be resolved, and such an entry never matches.
struct PathEntry {
  std::optional<base::Glob> pattern;
  Application app;
};

using ScopeEntry = std::variant<UrlEntry, PathEntry>;

// One entry: an object with a text `url` (a wildcard pattern) or a text `path`, and an
// optional `app`. Invalid patterns fail with the pattern parser's message.
Result<ScopeEntry> parse_scope_entry(const nlohmann::json& value, const BaseDirectories& bases);

// Matching rules:
// - URL patterns match the whole URL text; "*" crosses "/", matching is case-sensitive and a
//   leading "." needs no literal match.
// - Path patterns match the whole path text the same way, except that with
//   `require_literal_leading_dot` a name starting with "." must be matched by a literal ".".
//   A path with a ".." component never matches an allowed entry, so it cannot climb out of an
//   allowed directory by text alone.
// - A URL entry matches when its pattern matches and its `app` accepts the program; deny
//   entries are checked first. A path is refused when any deny pattern matches it (whatever
//   that entry's `app`), and allowed only when one allow entry matches both the path and the
//   program, so one entry's `app` never lends its program to another entry's paths.
// - A URL, path or program that holds a NUL byte is never allowed: the launcher would receive
//   only the text before it.
class OpenerScope {
 public:
  static Result<OpenerScope> from_lists(const bridge::ScopeLists& lists, const BaseDirectories& bases);

  bool allows_url(std::string_view url, const std::optional<std::string>& program) const;
  bool allows_path(std::string_view path, const std::optional<std::string>& program,
                   bool require_literal_leading_dot) const;

 private:
  struct Side {
    std::vector<UrlEntry> urls;
    std::vector<PathEntry> paths;
  };
  static Result<Side> convert(const std::vector<nlohmann::json>& values, const BaseDirectories& bases);

  Side allow_;
  Side deny_;
};

}  // namespace quendal::opener
