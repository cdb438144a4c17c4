/*
 * Runs combinations of GL hardware, the user's own switch and the software GL switch through
 * paint_on_cpu and compares each answer.
 */
#include "shell/painting.hpp"

#include <gtest/gtest.h>

namespace quendal::shell {
namespace {

TEST(PaintOnCpu, OnlyWithoutHardwareGlAndWithoutTheUsersOwnChoice) {
  struct Case {
    const char* name;
    PaintingFacts facts;
    bool expected;
  };
  // A user switch that is set at all, even empty, gives false: {true, "", "1"} is false, while
  // {true, std::nullopt, "1"} is true.
  const Case cases[] = {
      {"gpu present", {true, std::nullopt, std::nullopt}, false},
      {"no gpu", {false, std::nullopt, std::nullopt}, true},
      {"gpu, software GL forced", {true, std::nullopt, "1"}, true},
      {"gpu, software GL forced by word", {true, std::nullopt, "TRUE"}, true},
      {"gpu, software GL switch off", {true, std::nullopt, "0"}, false},
      {"gpu, software GL switch empty", {true, std::nullopt, ""}, false},
      {"no gpu, user chose GPU painting", {false, "0", std::nullopt}, false},
      {"no gpu, user chose CPU painting", {false, "1", std::nullopt}, false},  // already set: nothing to do
      {"gpu, user switch empty", {true, "", "1"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(paint_on_cpu(c.facts), c.expected) << c.name;
}

}  // namespace
}  // namespace quendal::shell
