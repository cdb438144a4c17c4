#pragma once
// The desktop's colour-scheme preference (0 no preference, 1 prefer dark, 2 prefer light) as the
// page's theme and the toolkit's dark-theme switch.

#include <cstdint>
#include <string>

namespace quendal::shell {

struct ColorScheme {
  std::string theme;  // "dark" or "light"
  bool prefer_dark = false;
};

// Only an explicit dark preference is dark; no preference and unknown values are light.
ColorScheme color_scheme_of(std::uint32_t portal_value);

}  // namespace quendal::shell
