/*
 * Checks how paths become file URLs and how items are shown in a file manager over D-Bus. The
 * fixture starts a private bus, points DBUS_SESSION_BUS_ADDRESS at it and can add a fake service
 * process that writes each call it gets as a line of JSON. The tests then call reveal_items_in_dir
 * and compare those lines with the expected methods and arguments. The bus must be up before the
 * services, and the services must report ready before the code under test runs.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "opener/reveal.hpp"
#include "opener_test_support.hpp"

namespace quendal::opener {
namespace {

using nlohmann::json;

TEST(OpenerReveal, FileUrls) {
  // Encoding works byte by byte: é is the bytes C3 A9 and becomes %C3%A9, and a byte that is not
  // UTF-8 still becomes %FF. A percent sign in the path is escaped itself, so c%d gives c%25d and
  // cannot be taken for an escape.
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ann/report.pdf", "file:///home/ann/report.pdf"},
      {"/home/ann/my notes/a b.txt", "file:///home/ann/my%20notes/a%20b.txt"},
      {"/tmp/caf\xc3\xa9/\xe2\x82\xac", "file:///tmp/caf%C3%A9/%E2%82%AC"},
      {"/tmp/raw\xff", "file:///tmp/raw%FF"},
      {"/tmp/a#b?c%d", "file:///tmp/a%23b%3Fc%25d"},
      {"/tmp/\"<>`{}", "file:///tmp/%22%3C%3E%60%7B%7D"},
      {"/tmp/keep!$&'()*+,;=:@[]~-._", "file:///tmp/keep!$&'()*+,;=:@[]~-._"},
      {"/", "file:///"},
  };
  for (const auto& [path, url] : cases) {
    auto converted = file_url(path);
    ASSERT_TRUE(converted.ok()) << path;
    EXPECT_EQ(*converted, url);
  }
  // A relative path has no file URL, so the conversion fails and does not fall back to the working
  // directory.
  auto relative = file_url("notes/a.txt");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(), "Failed to convert path to file:// url");
}

// A private session bus with no service directories, and the fake desktop services on it.
class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The daemon stays in the foreground so that the process started here is the one ended later.
    // Its output is captured because it prints the address there.
    bus_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--print-address",
                                          "--config-file=" + (opener_test::kFixtures / "session-bus.conf").string()},
                 true);
    address_ = bus_->read_line();
    ASSERT_FALSE(address_.empty());
    bus_variable_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
  }

  void start_services(const std::vector<std::string>& roles) {
    std::vector<std::string> argv = {"/usr/bin/python3", (opener_test::kFixtures / "fake_desktop_services.py").string(),
                                     "--address", address_, "--record", record().string(), "--ready",
                                     (directory_.path() / "ready").string()};
    argv.insert(argv.end(), roles.begin(), roles.end());
    // Replaces any earlier service process. A ready file left from an earlier start would end the
    // wait below at once, so callers that start services twice must remove it first.
    services_.emplace(argv);
    ASSERT_TRUE(opener_test::wait_for_file(directory_.path() / "ready").has_value());
  }

  std::filesystem::path record() const { return directory_.path() / "calls.jsonl"; }
  std::vector<json> calls() const {
    std::vector<json> parsed;
    // No record file means that no call arrived, which gives an empty list.
    std::istringstream lines(opener_test::read_file(record()).value_or(""));
    for (std::string line; std::getline(lines, line);) parsed.push_back(json::parse(line));
    return parsed;
  }

  // Members are destroyed in reverse order: the services end, the variable is restored, the bus
  // ends, and the directory goes last, once neither child can write to it.
  opener_test::TempDir directory_;
  std::string address_;
  std::optional<opener_test::ChildProcess> bus_;
  std::optional<opener_test::ScopedVariable> bus_variable_;
  std::optional<opener_test::ChildProcess> services_;  // ended before the bus
};

TEST_F(PrivateBus, ShowsItemsInTheFileManager) {
  start_services({"--file-manager", "--portal"});
  const auto folder = directory_.path() / "my files";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "r\xc3\xa9sum\xc3\xa9.txt") << "x";
  std::filesystem::create_symlink(folder / "r\xc3\xa9sum\xc3\xa9.txt", directory_.path() / "link");

  // A path that does not exist ends the command before anything is sent on the bus.
  const auto missing = reveal_items_in_dir({(folder / "r\xc3\xa9sum\xc3\xa9.txt").string(), "/no/such/file"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // The link is resolved before it is sent, so the first URL names the text file in "my files" and
  // not "link".
  ASSERT_TRUE(reveal_items_in_dir({(directory_.path() / "link").string(), folder.string()}).ok());
  const std::string base = "file://" + std::filesystem::canonical(directory_.path()).string();
  const auto recorded = calls();
  // Both items travel in one call. The count also shows that the failed attempt above sent nothing
  // and that the portal is left alone when the file manager answers.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["method"], "ShowItems");
  EXPECT_EQ(recorded[0]["uris"], json({base + "/my%20files/r%C3%A9sum%C3%A9.txt", base + "/my%20files"}));
  EXPECT_EQ(recorded[0]["startup_id"], "");
}

TEST_F(PrivateBus, FallsBackToThePortalWithADescriptor) {
  struct Case {
    std::vector<std::string> roles;
    std::vector<std::string> methods;
  };
  // Without a file manager only the portal records a call. One that fails still records ShowItems
  // first, and the portal call follows.
  const Case cases[] = {
      {{"--portal"}, {"OpenDirectory"}},
      {{"--file-manager-fails", "--portal"}, {"ShowItems", "OpenDirectory"}},
  };
  std::ofstream(directory_.path() / "first.txt") << "x";
  std::ofstream(directory_.path() / "second.txt") << "y";
  for (const auto& c : cases) {
    // The old record would add to the count of calls, and the old ready file would hide a service
    // that is not up yet.
    std::filesystem::remove(record());
    std::filesystem::remove(directory_.path() / "ready");
    services_.reset();
    start_services(c.roles);
    ASSERT_TRUE(reveal_items_in_dir({(directory_.path() / "first.txt").string(),
                                     (directory_.path() / "second.txt").string()})
                    .ok());
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), c.methods.size());
    for (std::size_t i = 0; i < c.methods.size(); ++i) EXPECT_EQ(recorded[i]["method"], c.methods[i]);
    const auto& open = recorded.back();
    EXPECT_EQ(open["parent_window"], "");
    // Two items were passed, but the portal gets one descriptor, opened on the first file itself
    // and not on its directory.
    EXPECT_EQ(open["fd_target"], std::filesystem::canonical(directory_.path() / "first.txt").string());
    EXPECT_EQ(open["options"], json::object());
  }
}

TEST_F(PrivateBus, NoServiceReportsTheBusError) {
  std::ofstream(directory_.path() / "a.txt") << "x";
  // No services were started, so both routes fail, and the error is the one from the portal, the
  // last one tried.
  const auto outcome = reveal_items_in_dir({(directory_.path() / "a.txt").string()});
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("org.freedesktop.portal.Desktop"), std::string::npos) << outcome.error();
}

TEST(OpenerRevealWithoutBus, UnreachableBusIsTheClientsError) {
  opener_test::TempDir directory;
  opener_test::ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (directory.path() / "none").string());
  // The directory to reveal exists, so the missing file in the message is the bus socket and not
  // the item.
  const auto outcome = reveal_items_in_dir({directory.path().string()});
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("No such file or directory"), std::string::npos) << outcome.error();
}

}  // namespace
}  // namespace quendal::opener
