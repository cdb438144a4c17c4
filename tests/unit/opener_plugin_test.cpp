/*
 * Drives the opener plugin through its command interface, from a JSON body and scope lists to the
 * JSON reply. The fixture gives the plugin an environment whose PATH holds one recording script,
 * named gio, so a launch leaves a file and a refusal leaves none. A helper turns the
 * callback-style answer into a return value, which lets each test read as a plain call. Error
 * texts are compared in full, because the page receives them as they are.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "opener/plugin.hpp"
#include "opener_test_support.hpp"
#include "opener/page_scripts.hpp"

namespace quendal::bridge {
namespace {

using nlohmann::json;

// No entry has an "app" or a "path", so with this list a request that names a program is refused,
// and so is every open_path.
const json kShippedAllow =
    json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");

class OpenerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(records());
    std::filesystem::copy_file(opener_test::kFixtures / "recording-launcher.sh", bin() / "gio");
    ::chmod((bin() / "gio").c_str(), 0755);
    const opener::LaunchEnvironment environment{
        {"PATH=" + bin().string(), "OPENER_TEST_RECORD_DIR=" + records().string()}};
    // The plugin takes its environment from a callback. The lambda holds its own copy, so it does
    // not depend on the local variable after SetUp returns.
    plugin_ = opener::make_opener_plugin([environment] { return environment; });
  }

  // Runs one command through the plugin and waits for its answer.
  InvokeReply call(std::string_view command, const json& body, const json& allow = kShippedAllow,
                   const json& deny = json::array()) {
    InvokeCall invoke;
    invoke.command = "plugin:opener|" + std::string(command);
    invoke.body = body;
    for (const auto& entry : allow) invoke.scopes.allow.push_back(entry);
    for (const auto& entry : deny) invoke.scopes.deny.push_back(entry);
    // A promise cannot be copied, so the callback holds it through a shared pointer, which keeps
    // the lambda copyable and the promise alive until the answer is set.
    auto answer = std::make_shared<std::promise<InvokeReply>>();
    auto future = answer->get_future();
    EXPECT_TRUE(plugin_->handle(command, invoke, [answer](InvokeReply reply) { answer->set_value(std::move(reply)); }));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }

  std::filesystem::path bin() const { return directory_.path() / "bin"; }
  std::filesystem::path records() const { return directory_.path() / "records"; }

  opener_test::TempDir directory_;
  std::shared_ptr<bridge::Plugin> plugin_;
};

TEST_F(OpenerPluginTest, IdentityAndScript) {
  EXPECT_EQ(plugin_->name(), "opener");
  EXPECT_EQ(plugin_->initialization_script(), scripts::opener_link_click);
  InvokeCall invoke;
  // A command the plugin does not know makes handle() return false, and the callback must not run.
  EXPECT_FALSE(plugin_->handle("open_everything", invoke, [](InvokeReply) { FAIL(); }));
}

TEST_F(OpenerPluginTest, Refusals) {
  struct Case {
    const char* command;
    json body;
    json allow;
    std::string message;
  };
  // The rows also fix the order of checks. With an empty body and the scope entry {"url":7}, the
  // scope error is reported and not the missing url, so the scope is converted before the
  // arguments are read. A null "with" counts as no program, so that refusal ends after the url.
  // The last row reaches the file system although the list has no path entry, so
  // reveal_item_in_dir is not held to the scope.
  const Case cases[] = {
      {"open_url", json::object(), kShippedAllow,
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", {{"url", 5}}, kShippedAllow,
       "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {"open_url", {{"url", "https://x/"}, {"with", true}}, kShippedAllow,
       "invalid args `with` for command `open_url`: invalid type: boolean `true`, expected a string"},
      {"open_url", {{"url", "https://x/"}, {"with", "firefox"}}, kShippedAllow,
       "Not allowed to open url https://x/ with firefox"},
      {"open_url", {{"url", "file:///etc/passwd"}, {"with", nullptr}}, kShippedAllow,
       "Not allowed to open url file:///etc/passwd"},
      {"open_url", json::object(), json::parse(R"([{"url":7}])"),
       "data did not match any variant of untagged enum EntryRaw"},
      {"open_path", {{"path", "/tmp/a"}}, kShippedAllow, "Not allowed to open path /tmp/a"},
      {"open_path", {{"path", "/tmp/a"}, {"with", "viewer"}}, json::parse(R"([{"path":"/tmp/*"}])"),
       "Not allowed to open path /tmp/a with viewer"},
      {"reveal_item_in_dir", {{"paths", "/tmp"}}, kShippedAllow,
       "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/tmp\", expected a sequence"},
      {"reveal_item_in_dir", {{"paths", {"/tmp", 1}}}, kShippedAllow,
       "invalid args `paths` for command `reveal_item_in_dir`: invalid type: integer `1`, expected path string"},
      {"reveal_item_in_dir", {{"paths", {"/no/such/item"}}}, kShippedAllow, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.command, c.body, c.allow);
    EXPECT_TRUE(reply.is_error()) << c.message;
    EXPECT_EQ(reply.json, to_json_text(c.message));
  }
  // Every case above must fail before a launcher starts, so no record may exist.
  EXPECT_TRUE(std::filesystem::is_empty(records()));
}

TEST_F(OpenerPluginTest, AllowedTargetsAreLaunched) {
  const auto opened = call("open_url", {{"url", "https://example.org/?q=1"}});
  EXPECT_FALSE(opened.is_error()) << opened.json;
  EXPECT_EQ(opened.json, "null");
  EXPECT_EQ(opener_test::wait_for_file(records() / "gio"), "gio\nopen\nhttps://example.org/?q=1\n");
  // wait_for_file returns as soon as the file exists, so the old record has to go or the next wait
  // would read it.
  std::filesystem::remove(records() / "gio");

  // "inAppBrowser" passes the scope as a program, then launches as if none was named.
  const auto in_app = call("open_path", {{"path", "/srv/a.pdf"}, {"with", "inAppBrowser"}},
                           json::parse(R"([{"path":"/srv/*","app":"inAppBrowser"}])"));
  EXPECT_EQ(in_app.json, "null");
  EXPECT_EQ(opener_test::wait_for_file(records() / "gio"), "gio\nopen\n/srv/a.pdf\n");
}

TEST_F(OpenerPluginTest, LiteralLeadingDotSetting) {
  const json bad = {{"requireLiteralLeadingDot", "yes"}};
  // A setting of the wrong type makes initialize() fail with a message instead of falling back to
  // a default.
  const auto refused = plugin_->initialize(&bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "invalid type: string \"yes\", expected a boolean");

  const json allow = json::parse(R"([{"path":"/srv/*"}])");
  const json on = {{"requireLiteralLeadingDot", true}};
  ASSERT_TRUE(plugin_->initialize(nullptr).ok());
  EXPECT_EQ(call("open_path", {{"path", "/srv/.env"}}, allow).json, "null");
  EXPECT_TRUE(opener_test::wait_for_file(records() / "gio").has_value());
  ASSERT_TRUE(plugin_->initialize(&on).ok());
  EXPECT_EQ(call("open_path", {{"path", "/srv/.env"}}, allow).json, to_json_text("Not allowed to open path /srv/.env"));
}

}  // namespace
}  // namespace quendal::bridge
