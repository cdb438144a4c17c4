/*
 * Runs patterns through compile and then match, first with the default options, where wildcards
 * cross slashes and take leading dots, then with options that forbid each. Patterns that cannot be
 * compiled must give an error instead of a matcher.
 */
#include "base/glob.hpp"

#include <gtest/gtest.h>

namespace quendal::base {
namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(Glob, MatchesWholeTextCaseSensitively) {
  // The whole text must match, so "main" fails on "main2". A "*" may take nothing, a "?" needs one
  // character, and a "]" right after "[" is a member of the class.
  const GlobCase cases[] = {
      {"main", "main", true},          {"main", "main2", false},       {"main", "Main", false},
      {"https://*", "https://a/b/c", true}, {"http://*", "https://a", false}, {"mailto:*", "mailto:ann@x", true},
      {"a?c", "abc", true},            {"a?c", "ac", false},           {"[!a]x", "bx", true},
      {"[!a]x", "ax", false},          {"[a-c]x", "bx", true},         {"[]]", "]", true},
      {"*.txt", ".hidden.txt", true},  {"*", "", true},                {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
  };
  for (const auto& c : cases) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob.ok()) << c.pattern;
    EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " against " << c.text;
  }
}

TEST(Glob, OptionsRestrictWildcards) {
  auto star = Glob::compile("/home/*");
  ASSERT_TRUE(star.ok());
  EXPECT_TRUE(star->matches("/home/ann/x"));
  EXPECT_FALSE(star->matches("/home/ann/x", {.require_literal_separator = true}));
  EXPECT_FALSE(star->matches("/home/.secret", {.require_literal_leading_dot = true}));
  EXPECT_TRUE(star->matches("/home/.secret"));
}

TEST(Glob, RejectsInvalidPatternsWithAMessage) {
  // In turn: an unclosed class, three stars in a row, "**" sharing a path component with letters,
  // and a range that runs backwards.
  for (const char* pattern : {"[abc", "a***", "a**b", "[z-a]"}) {
    auto glob = Glob::compile(pattern);
    ASSERT_FALSE(glob.ok()) << pattern;
    EXPECT_NE(glob.error().find("Pattern syntax error near position"), std::string::npos);
  }
}

}  // namespace
}  // namespace quendal::base
