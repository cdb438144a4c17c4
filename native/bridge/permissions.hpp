#pragma once
// The permission model compiled into the program: the rules and sets each plugin declares, the
// program's one capability, and the derivation of the grant tables from them.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/invoke.hpp"
#include "base/glob.hpp"
#include "base/result.hpp"

namespace quendal::bridge {

// A scope value: a boolean, a number, a text, a list of values or a map from text to value.
using ScopeValue = nlohmann::json;
using ScopeId = std::uint64_t;

// One permission of a plugin, named by `identifier` inside that plugin.
struct PermissionRule {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
};

// A named set of permission references, kept in their stored order.
struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

// Everything one plugin key declares.
struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionRule, std::less<>> permissions;
  std::map<std::string, PermissionGroup, std::less<>> groups;
  std::optional<nlohmann::json> scope_schema;
};

using ManifestTable = std::map<std::string, PermissionManifest, std::less<>>;

// The plugin key of the shell's core facilities as a whole; each facility's key is this key,
// ":" and the facility's name ("core:window").
inline constexpr std::string_view kCorePluginKey = "core";
inline constexpr std::string_view kOpenerPluginKey = "opener";

// The manifests of the 11 plugin keys: `core`, the nine core facilities and the opener.
ManifestTable build_permission_manifests();

// A grant of permissions to pages: which windows and web views, which origins, which sets.
struct Capability {
  std::vector<std::string> windows;      // glob patterns over window labels
  std::vector<std::string> webviews;     // glob patterns over web-view labels
  bool local = true;                     // local pages are granted
  std::vector<std::string> remote_urls;  // glob patterns over remote page URLs
  std::vector<std::string> permissions;  // references "plugin-key:identifier"
};

// The program's one capability: window `main`, local pages only, core:default and opener:default.
Capability main_capability();

// Where a calling page came from: a local page of the app scheme, or a remote page.
struct CallOrigin {
  bool local = false;
  std::string url;  // the page URL
};

// One grant of one command, its patterns compiled when the table is built.
struct CommandGrant {
  bool local = true;                      // applies to local pages; otherwise to remote pages...
  std::optional<base::Glob> remote_url;  // ...whose URL matches this pattern
  std::vector<base::Glob> windows;
  std::vector<base::Glob> webviews;
  std::optional<ScopeId> scope_id;

  bool origin_applies(const CallOrigin& origin) const;
  // A grant reaches a call through its web-view label or through its window label.
  bool matches_labels(std::string_view window_label, std::string_view webview_label) const;
};

using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
using CommandScopeTable = std::map<ScopeId, ScopeLists>;
using GlobalScopeTable = std::map<std::string, ScopeLists, std::less<>>;

// The tables a set of capabilities resolves to.
struct ResolvedPermissions {
  GrantTable allowed;
  GrantTable denied;
  CommandScopeTable command_scopes;
  GlobalScopeTable global_scopes;
};

// Expands the capabilities' references against the manifests and fills the tables. Fails on a
// reference that names no set or rule, and on a pattern that does not compile.
Result<ResolvedPermissions> resolve_permissions(const ManifestTable& manifests,
                                                const std::vector<Capability>& capabilities);

}  // namespace quendal::bridge
