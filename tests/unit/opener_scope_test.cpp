/*
 * Checks which URLs and paths a scope lets through, and with which program. JSON entries go
 * through OpenerScope::from_lists, which expands base directories, compiles the patterns and fails
 * on a malformed entry. The tables then ask allows_url or allows_path about one target at a time.
 * An allow entry has to match both the target and the program, and a matching deny entry overrides
 * it, though URLs and paths treat the deny entry's app differently. Conversion errors are tested
 * by calling from_lists directly.
 */
#include <gtest/gtest.h>

#include "opener/scope.hpp"

namespace quendal::opener {
namespace {

using nlohmann::json;

// Fixed values keep the results independent of the machine's own environment.
BaseDirectories test_bases() { return BaseDirectories{{{"HOME", "/home/ann"}, {"TEMP", "/tmp"}}}; }

// Entries must convert, because the value is taken out even after the expectation has failed.
// Tests of bad entries therefore do not use this helper.
OpenerScope scope_of(const json& allow, const json& deny = json::array()) {
  bridge::ScopeLists lists;
  for (const auto& entry : allow) lists.allow.push_back(entry);
  for (const auto& entry : deny) lists.deny.push_back(entry);
  auto scope = OpenerScope::from_lists(lists, test_bases());
  EXPECT_TRUE(scope.ok()) << (scope.ok() ? "" : scope.error());
  return std::move(scope).value();
}

struct UrlCase {
  const char* name;
  json allow;
  json deny;
  const char* url;
  // Empty means that the request names no program, which the app rule treats as a case of its own.
  std::optional<std::string> program;
  bool allowed;
};

TEST(OpenerScope, UrlMatchingAndTheAppRule) {
  const json shipped = json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  const UrlCase cases[] = {
      {"shipped https", shipped, json::array(), "https://example.org/a/b?c#d", std::nullopt, true},
      {"shipped mailto", shipped, json::array(), "mailto:ann@example.org", std::nullopt, true},
      {"shipped file refused", shipped, json::array(), "file:///etc/passwd", std::nullopt, false},
      {"shipped ftp refused", shipped, json::array(), "ftp://example.org/", std::nullopt, false},
      {"app absent refuses a program", shipped, json::array(), "https://example.org/", "firefox", false},
      {"app absent and inAppBrowser", shipped, json::array(), "https://example.org/", "inAppBrowser", false},
      {"app true takes any program", json::parse(R"([{"url":"https://*","app":true}])"), json::array(),
       "https://x/", "firefox", true},
      {"app true takes no program", json::parse(R"([{"url":"https://*","app":true}])"), json::array(), "https://x/",
       std::nullopt, true},
      {"app false takes nothing", json::parse(R"([{"url":"https://*","app":false}])"), json::array(), "https://x/",
       std::nullopt, false},
      {"app name takes that program", json::parse(R"([{"url":"https://*","app":"firefox"}])"), json::array(),
       "https://x/", "firefox", true},
      {"app name is exact", json::parse(R"([{"url":"https://*","app":"firefox"}])"), json::array(), "https://x/",
       "Firefox", false},
      {"app name needs a program", json::parse(R"([{"url":"https://*","app":"firefox"}])"), json::array(),
       "https://x/", std::nullopt, false},
      {"star crosses slashes", json::parse(R"([{"url":"https://host/*"}])"), json::array(), "https://host/a/b/c",
       std::nullopt, true},
      {"whole text must match", json::parse(R"([{"url":"https://host"}])"), json::array(), "https://host/",
       std::nullopt, false},
      {"case-sensitive", json::parse(R"([{"url":"https://*"}])"), json::array(), "HTTPS://host/", std::nullopt,
       false},
      {"leading dot needs no literal", json::parse(R"([{"url":"*"}])"), json::array(), ".hidden", std::nullopt, true},
      {"question mark is one character", json::parse(R"([{"url":"tel:?"}])"), json::array(), "tel:12", std::nullopt,
       false},
      {"class", json::parse(R"([{"url":"https://[a-c]x/"}])"), json::array(), "https://bx/", std::nullopt, true},
      {"negated class", json::parse(R"([{"url":"https://[!a-c]x/"}])"), json::array(), "https://bx/", std::nullopt,
       false},
      {"deny wins", shipped, json::parse(R"([{"url":"https://evil.example/*"}])"), "https://evil.example/x",
       std::nullopt, false},
      {"deny only for its app", shipped, json::parse(R"([{"url":"https://*","app":"firefox"}])"),
       "https://example.org/", std::nullopt, true},
      {"nothing allowed", json::array(), json::array(), "https://example.org/", std::nullopt, false},
      {"path entry never matches a url", json::parse(R"([{"path":"*"}])"), json::array(), "https://example.org/",
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The scope is built anew for each row, so no entry carries over from one case to the next.
    EXPECT_EQ(scope_of(c.allow, c.deny).allows_url(c.url, c.program), c.allowed) << c.name;
  }
}

struct PathCase {
  const char* name;
  json allow;
  json deny;
  const char* path;
  std::optional<std::string> program;
  // When true, a wildcard does not match a dot that begins a path component; the pattern has to
  // spell the dot out.
  bool literal_dot;
  bool allowed;
};

TEST(OpenerScope, PathMatching) {
  const json home = json::parse(R"([{"path":"$HOME/**"}])");
  const PathCase cases[] = {
      {"below home", home, json::array(), "/home/ann/notes/a.txt", std::nullopt, false, true},
      {"outside home", home, json::array(), "/etc/passwd", std::nullopt, false, false},
      {"parent components never climb out", home, json::array(), "/home/ann/../bob/a.txt", std::nullopt, false,
       false},
      {"bare variable", json::parse(R"([{"path":"$TEMP"}])"), json::array(), "/tmp", std::nullopt, false, true},
      {"unknown variable is inert", json::parse(R"([{"path":"$NOWHERE/*"}])"), json::array(), "/home/ann/a",
       std::nullopt, false, false},
      {"hidden file allowed by default", home, json::array(), "/home/ann/.ssh/id", std::nullopt, false, true},
      {"hidden file needs a literal dot", home, json::array(), "/home/ann/.ssh/id", std::nullopt, true, false},
      {"literal dot pattern", json::parse(R"([{"path":"$HOME/.config/*"}])"), json::array(), "/home/ann/.config/x",
       std::nullopt, true, true},
      {"deny wins whatever its app", home, json::parse(R"([{"path":"$HOME/secret/*","app":false}])"),
       "/home/ann/secret/a", std::nullopt, false, false},
      {"program of the matching entry", json::parse(R"([{"path":"/srv/*","app":"viewer"}])"), json::array(),
       "/srv/a", "viewer", false, true},
      {"another entry lends no program",
       json::parse(R"([{"path":"/srv/*"},{"path":"/pub/*","app":true}])"), json::array(), "/srv/a", "viewer", false,
       false},
      {"url entry never matches a path", json::parse(R"([{"url":"*"}])"), json::array(), "/srv/a", std::nullopt,
       false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scope_of(c.allow, c.deny).allows_path(c.path, c.program, c.literal_dot), c.allowed) << c.name;
  }
}

TEST(OpenerScope, BaseDirectoryWildcardsAreLiteral) {
  const BaseDirectories bases{{{"HOME", "/home/a*n"}}};
  auto scope = OpenerScope::from_lists({{json::parse(R"({"path":"$HOME/*"})")}, {}}, bases);
  ASSERT_TRUE(scope.ok());
  EXPECT_TRUE(scope->allows_path("/home/a*n/x", std::nullopt, false));
  EXPECT_FALSE(scope->allows_path("/home/abcn/x", std::nullopt, false));
}

TEST(OpenerScope, EntryParsingErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "data did not match any variant of untagged enum EntryRaw"},
      {R"("https://*")", "data did not match any variant of untagged enum EntryRaw"},
      {R"({"url":5})", "data did not match any variant of untagged enum EntryRaw"},
      {R"({"path":null})", "data did not match any variant of untagged enum EntryRaw"},
      {R"({"url":"https://*","app":5})", "data did not match any variant of untagged enum Application"},
      {R"({"path":"/x","app":["a"]})", "data did not match any variant of untagged enum Application"},
      {R"({"url":"https://*","app":null})", "data did not match any variant of untagged enum Application"},
      {R"({"url":"https://[a"})", "Pattern syntax error near position 8: invalid range pattern"},
      {R"({"url":"***"})", "Pattern syntax error near position 0: wildcards are either two asterisks (**) or one (*)"},
  };
  for (const auto& [entry, message] : cases) {
    auto scope = OpenerScope::from_lists({{json::parse(entry)}, {}}, test_bases());
    ASSERT_FALSE(scope.ok()) << entry;
    EXPECT_EQ(scope.error(), message) << entry;
  }
  // The deny list is converted too.
  auto scope = OpenerScope::from_lists({{}, {json::parse(R"({"url":1})")}}, test_bases());
  // The allow list is empty here, so the error can come only from the deny entry. A bad deny entry
  // fails the whole scope and is not skipped, which would leave its target open.
  ASSERT_FALSE(scope.ok());
  EXPECT_EQ(scope.error(), "data did not match any variant of untagged enum EntryRaw");
}

}  // namespace
}  // namespace quendal::opener
