#pragma once
// The one way a start-up failure ends the process.

#include <string_view>

namespace quendal::base {

// Writes `message` as one line on standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace quendal::base
