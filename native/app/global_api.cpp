#include "app/global_api.hpp"

#include <string>

#include "app/page_scripts.hpp"
#include "bridge/page_scripts_render.hpp"
#include "shell/window_events.hpp"

namespace quendal::app {

std::string_view global_api_script() {
  static const std::string rendered =
      bridge::fill_script_slots(scripts::app_global_api, {{"window_events", shell::render_window_event_names()}});
  return rendered;
}

}  // namespace quendal::app
