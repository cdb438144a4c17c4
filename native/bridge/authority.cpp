// PLACEHOLDER: lets every call through until the permission tables land.
#include "bridge/authority.hpp"

namespace quendal::bridge {

bool is_local_page(const shell::Url&, const std::vector<std::string>&) { return true; }

CallOrigin classify_origin(const shell::Url& page, const std::vector<std::string>& schemes) {
  return {is_local_page(page, schemes), page.text};
}

Result<std::optional<std::vector<CommandGrant>>> CommandAuthority::check_call(std::string_view, std::string_view,
                                                                              std::string_view,
                                                                              const CallOrigin&) const {
  return std::optional<std::vector<CommandGrant>>();
}

ScopeLists CommandAuthority::scopes_for(const std::optional<std::vector<CommandGrant>>&, std::string_view) const {
  return {};
}

CommandAuthority build_command_authority() { return {}; }

}  // namespace quendal::bridge
