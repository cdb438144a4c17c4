// The window's starting size on the work area it opens on.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "shell/window_size.hpp"

namespace quendal::shell {
namespace {

TEST(StartingSize, TheConfiguredSizeWhenItFitsOtherwiseTheLargestThatFitsAboveTheMinimum) {
  const Size configured{1280, 800}, minimum{900, 600};
  const struct {
    const char* name;
    std::optional<Size> work_area;
    Size frame;
    Size expected;
  } cases[] = {
      {"a large screen", Size{1920, 1080}, {}, {1280, 800}},
      {"exactly the size", Size{1280, 800}, {}, {1280, 800}},
      {"a panel takes height", Size{1280, 773}, {}, {1280, 773}},
      {"a small screen", Size{1024, 700}, {}, {1024, 700}},
      {"narrow only", Size{1000, 1000}, {}, {1000, 800}},
      {"smaller than the minimum", Size{800, 500}, {}, {900, 600}},
      {"a title bar of its own", Size{1280, 800}, {0, 37}, {1280, 763}},
      {"no monitor known", std::nullopt, {}, {1280, 800}},
      {"an empty work area", Size{0, 0}, {}, {1280, 800}},
  };
  for (const auto& c : cases) EXPECT_EQ(starting_size(configured, minimum, c.work_area, c.frame), c.expected) << c.name;
  EXPECT_EQ(starting_size(configured, std::nullopt, Size{640, 480}), (Size{640, 480})) << "no minimum";
}

// Sizes no monitor reports today: the answer is still a window that can be shown.
TEST(StartingSize, OddWorkAreasAndFramesStillGiveAPositiveSize) {
  constexpr int kLeast = std::numeric_limits<int>::min(), kMost = std::numeric_limits<int>::max();
  const struct {
    const char* name;
    std::optional<Size> minimum;
    Size work_area, frame, expected;
  } cases[] = {
      {"a work area lower than the title bar", std::nullopt, {1280, 30}, {0, 37}, {1280, 1}},
      {"the same with a minimum", Size{900, 600}, {1280, 30}, {0, 37}, {1280, 600}},
      {"a negative frame counts as none", std::nullopt, {1920, 1080}, {-5, kLeast}, {1280, 800}},
      {"a frame as large as can be", std::nullopt, {1920, 1080}, {kMost, kMost}, {1, 1}},
      {"a work area as large as can be", std::nullopt, {kMost, kMost}, {kLeast, kLeast}, {1280, 800}},
  };
  for (const auto& c : cases) EXPECT_EQ(starting_size({1280, 800}, c.minimum, c.work_area, c.frame), c.expected) << c.name;
}

// Wayland tells no client its work area: the monitor less room for panels, so that a window and
// its title bar start on the output.
TEST(StartingSize, WithoutAWorkAreaTheMonitorLessRoomForPanels) {
  EXPECT_EQ(room_on_monitor({1280, 800}, Size{1280, 773}), (Size{1280, 773}));
  EXPECT_EQ(room_on_monitor({1280, 800}, std::nullopt), (Size{1216, 736}));
  EXPECT_EQ(room_on_monitor({40, 40}, std::nullopt), (Size{0, 0}));
  // The configured 1280 × 800 on a 1280 × 800 output with a title bar of 37: it fits on the output.
  const Size size = starting_size({1280, 800}, Size{900, 600}, room_on_monitor({1280, 800}, std::nullopt), {0, 37});
  EXPECT_EQ(size, (Size{1216, 699}));
  EXPECT_LE(size.height + 37, 800 - kUnknownPanelsMargin);
}

}  // namespace
}  // namespace quendal::shell
