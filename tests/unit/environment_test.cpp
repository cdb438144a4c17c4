/*
 * Checks the start-up snapshot against a made-up set of variables, then the process's command line
 * against the running test binary. The helper turns a map into the lookup function that the
 * snapshot calls, so the first test decides exactly which variables exist.
 */
#include "app/environment.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quendal::app {
namespace {

EnvironmentView environment(std::map<std::string, std::string> variables) {
  return EnvironmentView{[variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
                           // A missing name gives nullopt and a name set to nothing gives an empty
                           // string; the appdir checks below depend on that difference.
                           const auto found = variables.find(std::string(name));
                           if (found == variables.end()) return std::nullopt;
                           return found->second;
                         },
                         nullptr};
}

TEST(EnvironmentSnapshot, KeepsArgumentsAfterTheProgramAndImageVariables) {
  const std::vector<std::string> command_line{"/opt/quendal/bin/quendal", "--help", "", "x y"};
  const auto snapshot =
      take_environment_snapshot(command_line, environment({{"APPIMAGE", "/home/a/Q.AppImage"}, {"OTHER", "1"}}));
  EXPECT_EQ(snapshot.arguments, (std::vector<std::string>{"--help", "", "x y"}));
  EXPECT_EQ(snapshot.appimage, "/home/a/Q.AppImage");
  EXPECT_EQ(snapshot.appdir, std::nullopt);

  // With no program entry to drop, the arguments must simply come out empty.
  const auto bare = take_environment_snapshot({}, environment({{"APPDIR", ""}}));
  EXPECT_TRUE(bare.arguments.empty());
  EXPECT_EQ(bare.appdir, "");
}

TEST(EnvironmentSnapshot, ReadsTheRealProcess) {
  const auto command_line = process_command_line();
  ASSERT_FALSE(command_line.empty());
  EXPECT_NE(command_line.front().find("unit_tests"), std::string::npos);
}

}  // namespace
}  // namespace quendal::app
