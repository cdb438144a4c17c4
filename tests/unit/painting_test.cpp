#include "shell/painting.hpp"

#include <gtest/gtest.h>

namespace quendal::shell {
namespace {

TEST(ChoosePainting, GlIsAvoidedOnlyWithoutHardwareGlAndNeverAgainstTheUsersOwnSetting) {
  constexpr PaintingChoice kNothing{false, false};
  constexpr PaintingChoice kBoth{true, true};
  struct Case {
    const char* name;
    PaintingFacts facts;
    PaintingChoice expected;
  };
  const Case cases[] = {
      {"gpu present", {true, {}, {}, {}}, kNothing},
      {"no gpu", {false, {}, {}, {}}, kBoth},
      {"gpu, software GL forced", {true, {}, {}, "1"}, kBoth},
      {"gpu, software GL forced by word", {true, {}, {}, "Yes"}, kBoth},
      {"gpu, software GL switch off", {true, {}, {}, "0"}, kNothing},
      {"gpu, software GL switch empty", {true, {}, {}, ""}, kNothing},
      {"no gpu, software GL switch off", {false, {}, {}, "false"}, kBoth},
      {"no gpu, engine switch set by the user", {false, "0", {}, {}}, {false, true}},
      {"no gpu, engine switch set empty", {false, "", {}, {}}, {false, true}},
      {"no gpu, toolkit GL set by the user", {false, {}, "always", {}}, {true, false}},
      {"no gpu, both set by the user", {false, "1", "gles", {}}, kNothing},
      {"gpu, both set by the user", {true, "1", "disable", "1"}, kNothing},
  };
  for (const auto& c : cases) {
    const auto choice = choose_painting(c.facts);
    EXPECT_EQ(choice.paint_on_cpu, c.expected.paint_on_cpu) << c.name;
    EXPECT_EQ(choice.toolkit_gl_off, c.expected.toolkit_gl_off) << c.name;
  }
}

}  // namespace
}  // namespace quendal::shell
