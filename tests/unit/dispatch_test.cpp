/*
 * Drives a dispatcher, wired to the command authority, the app handler and one small plugin, and
 * checks what each call answers. The fixture's helper builds a call from a command, page, body and
 * key and records the replies, so the tests compare whole outcomes. The remaining tests cover
 * splitting a plugin command into its parts and joining them again.
 */
#include "bridge/dispatch.hpp"

#include <gtest/gtest.h>

#include "app/greet.hpp"
#include "bridge/command_key.hpp"
#include "bridge/wire_names.hpp"
#include "shell/core_plugins.hpp"

namespace quendal::bridge {
namespace {

using nlohmann::json;

constexpr const char* kKey = "0123456789abcdefghij";

// Counting the answers tells a dropped call (0) from an answered one (1) and would also expose a
// second reply. With no answer, reply keeps its default value.
struct Outcome {
  int answers = 0;
  InvokeReply reply;
};

class DispatchTest : public ::testing::Test {
 protected:
  // The plugin is added after the dispatcher is built, so the dispatcher must see later additions
  // to plugins_. That member is declared before dispatcher_ because members are constructed in
  // declaration order.
  DispatchTest() : dispatcher_(kKey, build_command_authority(), plugins_, app::handle_app_command) {
    auto window = std::make_shared<shell::TablePlugin>("window");
    window->add("title", [](InvokeCall&) -> Result<json> { return json("Quendal ERP"); });
    plugins_.add(window);
  }

  Outcome dispatch(const std::string& command, const std::string& page, json body = json::object(),
                   std::string key = kKey) {
    InvokeCall call;
    call.command = command;
    // The parse result is dereferenced unchecked, so page must be a URL that parses. The empty
    // page is tried through permits, which takes the text itself.
    call.origin = *base::Url::parse(page);
    call.body = std::move(body);
    call.invoke_key = std::move(key);
    call.window_label = call.webview_label = "main";
    Outcome outcome;
    // The callback writes to a local through a reference, so the reply has to arrive before this
    // function returns.
    dispatcher_.dispatch(std::move(call), [&outcome](InvokeReply reply) {
      ++outcome.answers;
      outcome.reply = std::move(reply);
    });
    return outcome;
  }

  bridge::PluginStore plugins_;
  Dispatcher dispatcher_;
};

// The window asks this before it makes a page's drag of files the window's drag events.
TEST_F(DispatchTest, PermitsAnswersAsTheCallsCheckWouldWithoutACall) {
  const struct {
    const char* page;
    bool permitted;
  } cases[] = {
      {"quendal://localhost/index.html", true},
      {"https://erp.example.com/login", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dispatcher_.permits(wire::kEventListenCommand, "main", "main", c.page), c.permitted) << c.page;
  }
}

TEST_F(DispatchTest, RoutesEachCallOrRefusesItWithTheFixedText) {
  // The rows pin which refusal wins: plugin:window|close has no handler either, yet the ACL text
  // is expected, while is_focused gets as far as the plugin's table and fails there.
  const struct {
    const char* command;
    const char* page;
    const char* reply;  // JSON text of the answer
    bool error;
  } cases[] = {
      {"greet", "quendal://localhost/index.html", R"("Hello, Ada! You've been greeted from C++!")", false},
      {"greet", "https://erp.example.com/login", R"("Command greet not allowed by ACL")", true},
      {"Greet", "quendal://localhost/index.html", R"("Command Greet not found")", true},
      {"plugin:window|title", "quendal://localhost/", R"("Quendal ERP")", false},
      {"plugin:window|is_focused", "quendal://localhost/", R"("Command is_focused not found")", true},
      {"plugin:window|close", "quendal://localhost/", R"("Command plugin:window|close not allowed by ACL")", true},
      {"plugin:tray|new", "quendal://localhost/", R"("plugin tray not found")", true},
  };
  for (const auto& c : cases) {
    const auto outcome = dispatch(c.command, c.page, {{"name", "Ada"}});
    EXPECT_EQ(outcome.answers, 1) << c.command;
    EXPECT_EQ(outcome.reply.json, c.reply) << c.command << " from " << c.page;
    EXPECT_EQ(outcome.reply.is_error(), c.error) << c.command;
  }
}

TEST_F(DispatchTest, AWrongKeyIsDroppedWithoutAnyAnswer) {
  testing::internal::CaptureStderr();
  const auto outcome = dispatch("greet", "quendal://localhost/", {{"name", "Ada"}}, "AAAAAAAAAAAAAAAAAAAA");
  const auto written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome.answers, 0);
  // One newline means that the drop logs exactly one line.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
  EXPECT_EQ(written.find(kKey), std::string::npos) << "the expected key must never be written";
}

TEST(SplitPluginCommand, SplitsAtTheFirstBarAndIgnoresFurtherPieces) {
  EXPECT_FALSE(split_plugin_command("greet"));
  const auto plain = split_plugin_command("plugin:opener|open_url");
  EXPECT_EQ(plain->plugin, "opener");
  EXPECT_EQ(plain->command, "open_url");
  // Without a bar the command part is empty, but the split still succeeds.
  EXPECT_EQ(split_plugin_command("plugin:window")->command, "");
  EXPECT_EQ(split_plugin_command("plugin:a|b|c")->command, "b");
}

TEST(SplitPluginCommand, ReadsBackTheKeysItsWriterMakes) {
  EXPECT_EQ(plugin_command_key("opener", "open_url"), "plugin:opener|open_url");
  EXPECT_EQ(plugin_command_key(wire::kChannelPluginName, "fetch"), wire::kChannelFetchCommand);
  const auto split = split_plugin_command(plugin_command_key("window", "title"));
  ASSERT_TRUE(split);
  EXPECT_EQ(split->plugin, "window");
  EXPECT_EQ(split->command, "title");
}

}  // namespace
}  // namespace quendal::bridge
