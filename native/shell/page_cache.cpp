#include "shell/page_cache.hpp"

#include "base/url.hpp"
#include "bridge/authority.hpp"
#include "bridge/page_scripts_render.hpp"
#include "shell/page_scripts.hpp"

namespace quendal::shell {

RestoredPageAction restored_page_action(std::string_view reported_url, std::string_view current_url,
                                        const std::vector<std::string>& plugin_schemes) {
  if (reported_url != current_url) return RestoredPageAction::keep;
  const auto page = base::Url::parse(current_url);
  if (!page || !bridge::is_local_page(*page, plugin_schemes)) return RestoredPageAction::keep;
  return RestoredPageAction::reload;
}

std::string render_page_restored_script() {
  return bridge::fill_script_slots(scripts::shell_page_cache,
                                   {{"message_handler", bridge::script_string(kPageRestoredMessageHandler)}});
}

}  // namespace quendal::shell
