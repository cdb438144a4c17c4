#pragma once
// PLACEHOLDER CONTRACT: the permissions work replaces this file and authority.cpp.
// The compiled-in command authority: which page may call which command.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "shell/result.hpp"
#include "shell/url.hpp"

namespace quendal::bridge {

// Where a calling page came from: a local page of the app scheme, or a remote page.
struct CallOrigin {
  bool local = false;
  std::string url;  // the page URL (kept for remote pages)
};

struct CommandGrant {
  bool local = true;
};

// A page is local when it is on the app origin, under the base URL, or on a custom scheme that a
// plugin registered.
bool is_local_page(const shell::Url& page, const std::vector<std::string>& plugin_schemes);
CallOrigin classify_origin(const shell::Url& page, const std::vector<std::string>& plugin_schemes);

class CommandAuthority {
 public:
  // Ok(nullopt): an own command from a local page, let through unchecked. Ok(grants): let
  // through with its grants. Failure: "Command {} not allowed by ACL" with the key as sent.
  Result<std::optional<std::vector<CommandGrant>>> check_call(std::string_view command, std::string_view window_label,
                                                              std::string_view webview_label,
                                                              const CallOrigin& origin) const;

  // The scope entries for a command that was let through: its grants' command scopes and the
  // global scope of `plugin_name`.
  ScopeLists scopes_for(const std::optional<std::vector<CommandGrant>>& grants, std::string_view plugin_name) const;
};

CommandAuthority build_command_authority();

}  // namespace quendal::bridge
