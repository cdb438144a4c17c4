/*
 * Three stateless predicates: the caller passes in the switch value, plugin list or window options
 * that each one judges.
 */
#include "shell/engine_rules.hpp"

#include "base/url.hpp"

namespace quendal::shell {

bool automation_allowed(std::optional<std::string_view> switch_value, bool first_context) {
  // An empty optional equals no text, so an unset switch yields false without a separate check.
  return first_context && switch_value == "true";
}

bool navigation_allowed(std::string_view uri, const std::vector<bridge::PluginPtr>& plugins) {
  const auto url = base::Url::parse(uri);
  if (!url) return true;
  for (const auto& plugin : plugins) {
    if (!plugin->allows_navigation(*url)) return false;
  }
  return true;
}

bool resizable_at_creation(const WindowOptions& options) { return options.maximized || options.resizable; }

}  // namespace quendal::shell
