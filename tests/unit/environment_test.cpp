#include "app/environment.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quendal::app {
namespace {

EnvironmentView environment(std::map<std::string, std::string> variables) {
  return EnvironmentView{[variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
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

  const auto bare = take_environment_snapshot({}, environment({{"APPDIR", ""}}));
  EXPECT_TRUE(bare.arguments.empty());
  EXPECT_EQ(bare.appdir, "");
}

TEST(EnvironmentSnapshot, WarnsWhenImageVariablesDoNotMatchTheExecutable) {
  const struct {
    const char* name;
    std::optional<std::string> appimage;
    std::optional<std::string> appdir;
    std::optional<std::string> executable;
    const char* temporary;
    bool warn;
  } cases[] = {
      {"no image variables", std::nullopt, std::nullopt, "/usr/bin/quendal", "/tmp", false},
      {"APPIMAGE, mounted image", "/a/Q.AppImage", std::nullopt, "/tmp/.mount_QxYz12/usr/bin/quendal", "/tmp", false},
      {"APPDIR, mounted image", std::nullopt, "/tmp/.mount_Q", "/tmp/.mount_Q/usr/bin/quendal", "/tmp", false},
      {"APPIMAGE, plain install", "/a/Q.AppImage", std::nullopt, "/usr/bin/quendal", "/tmp", true},
      {"APPDIR, plain install", std::nullopt, "/x", "/opt/q/bin/quendal", "/tmp", true},
      {"other temporary directory", "/a/Q.AppImage", std::nullopt, "/tmp/.mount_Q/quendal", "/var/tmp", true},
      {"temporary directory with a slash", "/a/Q.AppImage", std::nullopt, "/tmp/.mount_Q/quendal", "/tmp/", false},
      {"not under .mount_", "/a/Q.AppImage", std::nullopt, "/tmp/mount_Q/quendal", "/tmp", true},
      {"unknown executable", "/a/Q.AppImage", std::nullopt, std::nullopt, "/tmp", false},
  };
  for (const auto& c : cases) {
    const EnvironmentSnapshot snapshot{{}, c.appimage, c.appdir};
    EXPECT_EQ(should_warn_not_started_from_image(snapshot, c.executable, c.temporary), c.warn) << c.name;
  }
}

TEST(EnvironmentSnapshot, ReadsTheRealProcess) {
  const auto command_line = process_command_line();
  ASSERT_FALSE(command_line.empty());
  EXPECT_NE(command_line.front().find("unit_tests"), std::string::npos);

  const auto executable = current_executable_path();
  ASSERT_TRUE(executable);
  EXPECT_TRUE(executable->ends_with("/unit_tests")) << *executable;

  EXPECT_EQ(temporary_directory(environment({})), "/tmp");
  EXPECT_EQ(temporary_directory(environment({{"TMPDIR", "/var/tmp"}})), "/var/tmp");
}

}  // namespace
}  // namespace quendal::app
