/*
 * Sets both fields from one comparison, so theme and prefer_dark always agree.
 */
#include "shell/color_scheme.hpp"

namespace quendal::shell {

ColorScheme color_scheme_of(std::uint32_t portal_value) {
  const bool dark = portal_value == 1;
  return {dark ? "dark" : "light", dark};
}

}  // namespace quendal::shell
