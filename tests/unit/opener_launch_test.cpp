/*
 * Checks which commands are tried to open a target and what happens when they are started. The
 * tests without a fixture compare command lists and converted Windows paths with fixed values and
 * start no process. The fixture's tests copy a recording script into a private directory under
 * launcher names and pass launch() an environment whose PATH is that directory alone. A script
 * that runs leaves a file under its launched name, so the records show who ran and with which
 * arguments.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "opener/launch.hpp"
#include "opener_test_support.hpp"

namespace quendal::opener {
namespace {

using Commands = std::vector<LaunchCommand>;

TEST(OpenerLaunch, ChainGuardsTargetsThatLookLikeOptions) {
  // A leading dash would read as an option. Three launchers get "./-x", a path to the same file,
  // while kde-open gets "--" and the unchanged target.
  const Commands expected = {
      {"xdg-open", {"./-x"}, {}},
      {"gio", {"open", "./-x"}, {}},
      {"gnome-open", {"./-x"}, {}},
      {"kde-open", {"--", "-x"}, {}},
  };
  EXPECT_EQ(default_launchers("-x", false, {}), expected);
  EXPECT_EQ(default_launchers("https://a/", false, {})[1], (LaunchCommand{"gio", {"open", "https://a/"}, {}}));
}

TEST(OpenerLaunch, ChainUnderWslStartsWithPowershell) {
  // The target travels in OPENER_TARGET, so its characters are not part of the PowerShell command
  // text.
  const std::string command = "Start-Process -FilePath $env:OPENER_TARGET";
  const std::vector<std::string> options = {"-NoProfile", "-NonInteractive", "-Command", command};
  struct Case {
    std::vector<std::string> environment;
    LaunchCommand powershell;
  };
  // WSLENV lists the variables WSL hands to Windows programs. OPENER_TARGET goes in front of an
  // existing list, joined by a colon; an empty list adds no colon.
  const Case cases[] = {
      {{"WSL_DISTRO_NAME=Debian"},
       {"powershell.exe", options, {{"OPENER_TARGET", "C:\\Users\\ann"}, {"WSLENV", "OPENER_TARGET"}}}},
      {{"WSLENV=USERPROFILE/p", "WSL_DISTRO_NAME=Debian"},
       {"powershell.exe", options, {{"OPENER_TARGET", "C:\\Users\\ann"}, {"WSLENV", "OPENER_TARGET:USERPROFILE/p"}}}},
      {{"WSLENV="},
       {"powershell.exe", options, {{"OPENER_TARGET", "C:\\Users\\ann"}, {"WSLENV", "OPENER_TARGET"}}}},
  };
  for (const auto& c : cases) {
    const auto chain = default_launchers("/mnt/c/Users/ann", true, {c.environment});
    ASSERT_EQ(chain.size(), 5u);
    EXPECT_EQ(chain[0], c.powershell);
    EXPECT_EQ(chain[1].program, "xdg-open");
  }
}

TEST(OpenerLaunch, WindowsTargets) {
  struct Case {
    std::string target;
    const char* distribution;
    std::string expected;
  };
  // A single letter after /mnt/ is a drive, so /mnt/cd/x goes through the wsl$ share instead. That
  // share needs a distribution name; without one /home/ann stays as it is, as do relative paths,
  // URLs and bytes that are not UTF-8.
  const Case cases[] = {
      {"/mnt/c", "Debian", "C:\\"},
      {"/mnt/c/", "Debian", "C:\\"},
      {"/mnt/c/Users/ann", "Debian", "C:\\Users\\ann"},
      {"/mnt/d/a b/c.txt", "", "D:\\a b\\c.txt"},
      {"/home/ann", "Debian", "\\\\wsl$\\Debian\\home\\ann"},
      {"/home/ann", "", "/home/ann"},
      {"/mnt/cd/x", "Debian", "\\\\wsl$\\Debian\\mnt\\cd\\x"},
      {"notes/a.txt", "Debian", "notes/a.txt"},
      {"https://example.org/a", "Debian", "https://example.org/a"},
      {"/home/\xff\xfe", "Debian", "/home/\xff\xfe"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_target(c.target, c.distribution), c.expected) << c.target;
}

// Fake launchers on a private PATH that record how they were started.
class FakeLaunchers : public ::testing::Test {
 protected:
  void install(const std::string& name) {
    const auto path = bin() / name;
    std::filesystem::copy_file(opener_test::kFixtures / "recording-launcher.sh", path);
    ::chmod(path.c_str(), 0755);
  }
  std::filesystem::path bin() const { return directory_.path() / "bin"; }
  std::filesystem::path records() const { return directory_.path() / "records"; }
  LaunchEnvironment environment() const {
    return {{"PATH=" + bin().string(), "OPENER_TEST_RECORD_DIR=" + records().string()}};
  }
  void SetUp() override {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(records());
  }

  opener_test::TempDir directory_;
};

TEST_F(FakeLaunchers, FirstLauncherThatStartsIsUsed) {
  install("gio");
  install("kde-open");
  // xdg-open comes first in the chain but is not installed, so its failed start moves on to gio,
  // and kde-open is not reached.
  ASSERT_TRUE(launch("https://example.org/a b", std::nullopt, environment()).ok());
  EXPECT_EQ(opener_test::wait_for_file(records() / "gio"), "gio\nopen\nhttps://example.org/a b\n");
  EXPECT_FALSE(std::filesystem::exists(records() / "kde-open"));
}

TEST_F(FakeLaunchers, NoLauncherReportsTheLastStartError) {
  const auto outcome = launch("https://example.org/", std::nullopt, environment());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "No such file or directory (os error 2)");
}

TEST_F(FakeLaunchers, NamedProgramGetsTheTargetAlone) {
  install("gio");
  install("viewer");
  // A named program replaces the chain, so gio stays unused although it is installed, and "-x.txt"
  // arrives without a "./" in front.
  ASSERT_TRUE(launch("-x.txt", std::string("viewer"), environment()).ok());
  EXPECT_EQ(opener_test::wait_for_file(records() / "viewer"), "viewer\n-x.txt\n");
  EXPECT_FALSE(std::filesystem::exists(records() / "gio"));

  const auto missing = launch("a", std::string("no-such-viewer"), environment());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(FakeLaunchers, NonExecutableIsAPermissionError) {
  std::filesystem::copy_file(opener_test::kFixtures / "recording-launcher.sh", bin() / "viewer");
  ::chmod((bin() / "viewer").c_str(), 0644);
  // The file is found but lacks the execute bit, so the error is 13 and not the 2 of a missing
  // file.
  const auto outcome = launch("a", std::string("viewer"), environment());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace quendal::opener
