// Which theme a colour scheme means.

#include <gtest/gtest.h>

#include "shell/color_scheme.hpp"

namespace quendal::shell {
namespace {


TEST(ColorScheme, OnlyAnExplicitDarkPreferenceIsDark) {
  struct Case {
    std::uint32_t portal;
    const char* theme;
    bool dark;
  };
  // Only 1 gives the dark theme. The values 0, 2, 3 and the largest 32-bit number all come out
  // light, so a value the function does not recognise cannot turn the theme dark.
  const Case cases[] = {{0, "light", false}, {1, "dark", true}, {2, "light", false}, {3, "light", false},
                        {0xFFFFFFFF, "light", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portal);
    const auto scheme = color_scheme_of(c.portal);
    EXPECT_EQ(scheme.theme, c.theme);
    EXPECT_EQ(scheme.prefer_dark, c.dark);
  }
}

}  // namespace
}  // namespace quendal::shell
