// The window command table and the arguments it refuses.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/window_commands.hpp"

namespace quendal::shell {
namespace {

using nlohmann::json;

TEST(WindowCommands, EachActionReadsAsItsCommand) {
  // Walks the bridge's own table, so an action added there is checked here without a new row.
  for (const auto& [name, kind] : bridge::kWindowActions) {
    SCOPED_TRACE(std::string(name));
    if (kind == WindowCommand::Kind::SetTitle) continue;  // needs its title, below
    const auto command = read_window_command(kind, json::object());
    ASSERT_TRUE(command);
    EXPECT_EQ(command->kind, kind);
  }
  // The nested braces become a JSON object because the inner pair starts with a string.
  const auto titled = read_window_command(WindowCommand::Kind::SetTitle, {{"value", "Quendal ERP"}});
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->kind, WindowCommand::Kind::SetTitle);
  EXPECT_EQ(titled->title, "Quendal ERP");
}

TEST(WindowCommands, RefusesTitlesThatAreNotText) {
  // In turn: no value, a value that is a number, and arguments that are not an object at all,
  // where a lookup with at() would throw.
  for (const json& args : {json::object(), json{{"value", 7}}, json(nullptr), json::array({"x"})}) {
    SCOPED_TRACE(args.dump());
    const auto command = read_window_command(WindowCommand::Kind::SetTitle, args);
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error(), "missing title");
  }
}

}  // namespace
}  // namespace quendal::shell
