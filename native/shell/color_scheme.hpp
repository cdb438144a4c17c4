#pragma once
// The desktop's colour-scheme preference (0 no preference, 1 prefer dark, 2 prefer light) as the
// page's theme and the toolkit's dark-theme switch.

#include <chrono>
#include <cstdint>
#include <string>

namespace quendal::shell {

// How long creating a window waits for the desktop portal's answer, all steps of the question
// together (the bus's handshake, the change subscription it follows, the Read): a portal or a
// bus that does not answer leaves the theme as it is after this.
inline constexpr std::chrono::milliseconds kColorSchemeQueryTimeout{5000};

struct ColorScheme {
  std::string theme;  // "dark" or "light"
  bool prefer_dark = false;
};

// Only an explicit dark preference is dark; no preference and unknown values are light.
ColorScheme color_scheme_of(std::uint32_t portal_value);

}  // namespace quendal::shell
