/*
 * Checks how the application's data directory is chosen from the environment.
 * resolve_data_directory is given an EnvironmentView, a pair of functions for reading a variable
 * and for finding the account's home, so most tests supply made-up answers and never touch the
 * real process. One test counts the account lookups to show that they happen only when needed, and
 * the last one reads the real account.
 */
#include "app/data_directory.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quendal::app {
namespace {

// A hand-made environment: the listed variables, and the user database's home when given.
EnvironmentView environment(std::map<std::string, std::string> variables, std::optional<std::string> account) {
  return EnvironmentView{
      [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        // The map is keyed by std::string and its default comparison does not accept a
        // string_view, so the name is copied for the lookup.
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
      },
      [account = std::move(account)] { return account; }};
}

TEST(DataDirectory, ResolvesFromXdgDataHomeThenHomeThenUserDatabase) {
  // Only an absolute path counts at each step; an unset, empty or relative value falls through to
  // the next. XDG_DATA_HOME gets just the identifier appended, while a home directory gets
  // .local/share first. With "data" and HOME "/home/ann" the result lies under /home/ann. An empty
  // account home gives no directory at all.
  const struct {
    const char* name;
    std::map<std::string, std::string> variables;
    std::optional<std::string> account;
    std::optional<std::string> expected;
  } cases[] = {
      {"absolute XDG_DATA_HOME", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ann"}}, "/home/db",
       "/data/com.quendal.erp"},
      {"XDG_DATA_HOME with a trailing slash", {{"XDG_DATA_HOME", "/data/"}}, std::nullopt, "/data/com.quendal.erp"},
      {"relative XDG_DATA_HOME", {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/ann"}}, "/home/db",
       "/home/ann/.local/share/com.quendal.erp"},
      {"empty XDG_DATA_HOME", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/ann"}}, std::nullopt,
       "/home/ann/.local/share/com.quendal.erp"},
      {"unset XDG_DATA_HOME", {{"HOME", "/home/ann"}}, "/home/db", "/home/ann/.local/share/com.quendal.erp"},
      {"HOME unset", {}, "/home/db", "/home/db/.local/share/com.quendal.erp"},
      {"HOME empty", {{"HOME", ""}}, "/home/db", "/home/db/.local/share/com.quendal.erp"},
      {"HOME relative", {{"HOME", "ann"}}, "/home/db", "/home/db/.local/share/com.quendal.erp"},
      {"relative XDG_DATA_HOME, only the database", {{"XDG_DATA_HOME", "x"}}, "/home/db",
       "/home/db/.local/share/com.quendal.erp"},
      {"nothing at all", {}, std::nullopt, std::nullopt},
      {"empty account home", {}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_data_directory(environment(c.variables, c.account)), c.expected) << c.name;
  }
}

TEST(DataDirectory, AsksTheUserDatabaseOnlyWithoutHome) {
  int lookups = 0;
  // This view answers for HOME alone, so XDG_DATA_HOME looks unset and the choice is between HOME
  // and the counted account lookup.
  const auto counting = [&](std::optional<std::string> home) {
    return EnvironmentView{[home](std::string_view name) -> std::optional<std::string> {
                             return name == "HOME" ? home : std::nullopt;
                           },
                           [&lookups]() -> std::optional<std::string> {
                             ++lookups;
                             return "/home/db";
                           }};
  };
  EXPECT_EQ(resolve_data_directory(counting("/home/ann")), "/home/ann/.local/share/com.quendal.erp");
  // A usable HOME must settle the matter before the account is looked up. The second call has no
  // HOME and raises the count to exactly one.
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(resolve_data_directory(counting(std::nullopt)), "/home/db/.local/share/com.quendal.erp");
  EXPECT_EQ(lookups, 1);
}

TEST(DataDirectory, ProcessViewReadsTheRealAccount) {
  // The user database always knows the account running the tests; its home is absolute.
  const auto home = EnvironmentView::of_process().user_database_home();
  ASSERT_TRUE(home);
  EXPECT_EQ(home->front(), '/');
}

}  // namespace
}  // namespace quendal::app
