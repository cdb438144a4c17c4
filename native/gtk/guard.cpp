/*
 * Reports a caught exception on standard error, with fixed text for a null `error`.
 */
#include "gtk/guard.hpp"

#include <cstdio>

namespace quendal::gtk {

void report_escaped_exception(const char* where, const std::exception* error) noexcept {
  std::fprintf(stderr, "Bridge: %s failed: %s\n", where, error ? error->what() : "unknown exception");
}

}  // namespace quendal::gtk
