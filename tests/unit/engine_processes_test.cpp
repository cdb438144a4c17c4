#include "shell/engine_processes.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "opener_test_support.hpp"

namespace quendal::shell {
namespace {

TEST(EngineProcesses, HelperProcessesAreFoundByNameAndTheirEndIsSeen) {
  std::optional<opener_test::ChildProcess> sleeper;
  sleeper.emplace(std::vector<std::string>{"/bin/sleep", "30"});
  std::vector<pid_t> found;
  // /proc shows the child under its new executable once it has run exec.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (found.size() != 1 && std::chrono::steady_clock::now() < deadline) {
    found = descendant_processes_named(::getpid(), "sleep");
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(descendant_processes_named(::getpid(), kNetworkProcessName).empty());

  const base::UniqueFd end = watch_process_end(found.front());
  ASSERT_TRUE(end);
  pollfd running{end.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&running, 1, 0), 0);
  sleeper.reset();  // ended by its PID and reaped
  pollfd ended{end.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&ended, 1, 10000), 1);
  EXPECT_TRUE(descendant_processes_named(::getpid(), "sleep").empty());
}

// A process directory of our own making: each process with its parent and its executable.
void fake_process(const std::filesystem::path& proc, pid_t pid, pid_t parent, const char* executable) {
  std::filesystem::create_directories(proc / std::to_string(pid));
  // The command name in parentheses may hold ") " itself.
  std::ofstream(proc / std::to_string(pid) / "stat") << pid << " (a) b) S " << parent << " 1 1 0 -1\n";
  std::filesystem::create_symlink(std::string("/usr/lib/") + executable, proc / std::to_string(pid) / "exe");
}

TEST(EngineProcesses, TheProcessWalkEndsWhenReusedPidsMakeTheParentsACycle) {
  opener_test::TempDir temp;
  const auto proc = temp.path() / "proc";
  // 100 → 101 → 102 → 100, as parents read one by one while pids are reused can say; 103 is
  // below 101 as well, and 104 is nobody's.
  fake_process(proc, 100, 102, "quendal");
  fake_process(proc, 101, 100, std::string(kNetworkProcessName).c_str());
  fake_process(proc, 102, 101, "bwrap");
  fake_process(proc, 103, 101, std::string(kNetworkProcessName).c_str());
  fake_process(proc, 104, 1, std::string(kNetworkProcessName).c_str());
  std::filesystem::create_directories(proc / "self");
  // In a child with an alarm: a walk that does not end fails here instead of hanging the tier.
  EXPECT_EXIT(
      {
        ::alarm(10);
        auto found = descendant_processes_named(100, kNetworkProcessName, proc);
        std::sort(found.begin(), found.end());
        std::_Exit(found == std::vector<pid_t>{101, 103} ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // A directory that cannot be read gives nothing, and no exception.
  EXPECT_TRUE(descendant_processes_named(100, kNetworkProcessName, temp.path() / "missing").empty());
}

}  // namespace
}  // namespace quendal::shell
