#pragma once
// The compiled-in command authority: which page may call which command.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "bridge/permissions.hpp"
#include "base/result.hpp"
#include "base/url.hpp"

namespace quendal::bridge {

// The global-scope key under which the program's own commands would find their scope entries.
inline constexpr std::string_view kAppAclKey = "__app-acl__";

// A page is local when it is on the app origin, under the base URL, or on a custom scheme that a
// plugin registered. Everything else, the ERP page included, is remote.
bool is_local_page(const base::Url& page, const std::vector<std::string>& plugin_schemes);
CallOrigin classify_origin(const base::Url& page, const std::vector<std::string>& plugin_schemes);

// The resolved permission tables. Built once before the GUI starts and never changed; a plain
// value that the application manager keeps behind a mutex.
class CommandAuthority {
 public:
  CommandAuthority() = default;
  CommandAuthority(ManifestTable manifests, ResolvedPermissions tables, bool has_app_manifest);

  // The grants that let this call through, copied out of the table; nothing when a deny entry
  // applies or no allow entry does.
  std::optional<std::vector<CommandGrant>> resolve_grants(std::string_view command_key, std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const CallOrigin& origin) const;

  // Ok(nullopt): an own command from a local page, let through unchecked. Ok(grants): let
  // through with its grants. Failure: "Command {} not allowed by ACL" with the key as sent.
  Result<std::optional<std::vector<CommandGrant>>> check_call(std::string_view command, std::string_view window_label,
                                                              std::string_view webview_label,
                                                              const CallOrigin& origin) const;

  // The scope entries for a command that was let through: its grants' command scopes and the
  // global scope of `plugin_name` (kAppAclKey for the program's own commands).
  ScopeLists scopes_for(const std::optional<std::vector<CommandGrant>>& grants, std::string_view plugin_name) const;

  const ManifestTable& manifests() const { return manifests_; }
  const GrantTable& allowed_commands() const { return tables_.allowed; }
  const GrantTable& denied_commands() const { return tables_.denied; }
  const CommandScopeTable& command_scopes() const { return tables_.command_scopes; }
  const GlobalScopeTable& global_scopes() const { return tables_.global_scopes; }
  bool has_app_manifest() const { return has_app_manifest_; }

 private:
  ManifestTable manifests_;
  ResolvedPermissions tables_;
  bool has_app_manifest_ = false;
};

// The program's authority, derived from its one capability. The inputs are constants, so a
// failure here is a defect of the build: it throws std::logic_error.
CommandAuthority build_command_authority();

}  // namespace quendal::bridge
