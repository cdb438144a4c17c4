#pragma once
// The global API bundle behind `window.__BRIDGE__`, as pages receive it: the parts joined at build
// time, with the names the native side owns filled in.

#include <string_view>

namespace quendal::app {

// Rendered once, on the first call, and kept for the run: every window borrows the same text.
std::string_view global_api_script();

}  // namespace quendal::app
