/*
 * Decides whether a call from a page may run and which scope entries go with it. The page's URL is
 * first sorted into local or remote, and that result, with the command key and the window and web
 * view labels, is matched against a deny table and an allow table. The decision is a failure, a
 * list of grants, or an empty optional for a call let through without grants. The same decision is
 * then passed back in to collect the scope lists.
 */
#include "bridge/authority.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "bridge/command_key.hpp"
#include "bridge/errors.hpp"
#include "base/names.hpp"
#include "bridge/wire_names.hpp"

namespace quendal::bridge {
namespace {

const base::Url& app_origin() {
  // Parsed on the first call and kept for the life of the process. If the lambda throws, the
  // static stays uninitialized and the next call tries again.
  static const base::Url origin = [] {
    auto parsed = base::Url::parse(base::names::kAppOrigin);
    if (!parsed) throw std::logic_error("the app origin does not parse");
    return *parsed;
  }();
  return origin;
}

// A URL relative to `base` can be formed only when scheme, host and port agree.
bool lies_under(const base::Url& page, const base::Url& base) {
  return page.scheme == base.scheme && page.has_host == base.has_host && page.host == base.host &&
         page.effective_port() == base.effective_port();
}

}  // namespace

bool is_local_page(const base::Url& page, const std::vector<std::string>& plugin_schemes) {
  const auto& origin = app_origin();
  if (page.scheme == origin.scheme && page.host == origin.host) return true;
  // The frontend is a directory, not a URL, so the base is the app origin itself.
  if (lies_under(page, origin)) return true;
  // Only the scheme is compared here, so the host and path of such a page play no part. With an
  // empty list this test is false.
  return std::find(plugin_schemes.begin(), plugin_schemes.end(), page.scheme) != plugin_schemes.end();
}

CallOrigin classify_origin(const base::Url& page, const std::vector<std::string>& plugin_schemes) {
  return {is_local_page(page, plugin_schemes), page.text};
}

CommandAuthority::CommandAuthority(ManifestTable manifests, ResolvedPermissions tables, bool has_app_manifest)
    : manifests_(std::move(manifests)), tables_(std::move(tables)), has_app_manifest_(has_app_manifest) {}

std::optional<std::vector<CommandGrant>> CommandAuthority::resolve_grants(std::string_view command_key,
                                                                          std::string_view window_label,
                                                                          std::string_view webview_label,
                                                                          const CallOrigin& origin) const {
  if (const auto denied = tables_.denied.find(command_key); denied != tables_.denied.end()) {
    // Labels are not consulted for a deny entry: one that fits the origin blocks the command in
    // every window, and it wins over allow entries because it is tested first.
    const auto applies = [&](const CommandGrant& grant) { return grant.origin_applies(origin); };
    if (std::any_of(denied->second.begin(), denied->second.end(), applies)) return std::nullopt;
  }
  const auto allowed = tables_.allowed.find(command_key);
  if (allowed == tables_.allowed.end()) return std::nullopt;
  std::vector<CommandGrant> grants;
  for (const auto& grant : allowed->second) {
    if (grant.origin_applies(origin) && grant.matches_labels(window_label, webview_label)) grants.push_back(grant);
  }
  // An empty list is turned into nothing, so callers can tell "no grant" from `!grants` alone.
  if (grants.empty()) return std::nullopt;
  return grants;
}

Result<std::optional<std::vector<CommandGrant>>> CommandAuthority::check_call(std::string_view command,
                                                                              std::string_view window_label,
                                                                              std::string_view webview_label,
                                                                              const CallOrigin& origin) const {
  // The tables are consulted even when the result will not be enforced, so an unchecked call still
  // carries the grants that happen to match it.
  auto grants = resolve_grants(command, window_label, webview_label, origin);
  const bool plugin_command = is_plugin_command(command);
  // The program's own commands are unchecked from local pages until it declares permissions
  // for them. The channel fetch is the bridge's own delivery path for replies too large to
  // evaluate inline, not a command of its own, so it is never a permission question.
  const bool enforced =
      (plugin_command || !origin.local || has_app_manifest_) && command != bridge::wire::kChannelFetchCommand;
  if (enforced && !grants) return Failure{errors::not_allowed_by_acl(command)};
  return grants;
}

// Without grants only the global scope contributes. Entries are appended in grant order and not
// deduplicated: two grants that name the same scope id add its entries twice.
ScopeLists CommandAuthority::scopes_for(const std::optional<std::vector<CommandGrant>>& grants,
                                        std::string_view plugin_name) const {
  ScopeLists lists;
  const auto add = [&lists](const ScopeLists& scope) {
    lists.allow.insert(lists.allow.end(), scope.allow.begin(), scope.allow.end());
    lists.deny.insert(lists.deny.end(), scope.deny.begin(), scope.deny.end());
  };
  if (grants) {
    for (const auto& grant : *grants) {
      if (!grant.scope_id) continue;
      if (const auto scope = tables_.command_scopes.find(*grant.scope_id); scope != tables_.command_scopes.end()) {
        add(scope->second);
      }
    }
  }
  if (const auto global = tables_.global_scopes.find(plugin_name); global != tables_.global_scopes.end()) {
    add(global->second);
  }
  return lists;
}

CommandAuthority build_command_authority() {
  auto manifests = build_permission_manifests();
  // The manifests must be resolved before they are moved into the authority below.
  auto tables = resolve_permissions(manifests, {main_capability()});
  if (!tables) throw std::logic_error(tables.error());
  return CommandAuthority(std::move(manifests), std::move(*tables), /*has_app_manifest=*/false);
}

}  // namespace quendal::bridge
