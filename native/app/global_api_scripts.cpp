// The global API script list: the core API first, then the opener's. Kept apart from config.cpp
// because the texts come from the generated page_scripts.hpp (native/bridge/js/*.js).
#include "app/config.hpp"
#include "bridge/page_scripts.hpp"
#include "opener/page_scripts.hpp"

namespace quendal::app {

std::string_view core_global_api_script() { return scripts::bridge_global_api; }
std::string_view opener_global_api_script() { return scripts::opener_api; }

}  // namespace quendal::app
