/*
 * Checks how a request path becomes an asset's bytes, MIME type and log lines. Each resolve test
 * packs small bodies with stored_brotli, builds an AssetTable from them and calls resolve_asset,
 * which tries the path, then its fallbacks, and returns the decompressed bytes or an error.
 * LogLines records what is logged on the way. The last test leaves the table out and checks the
 * UTF-8 repair in base directly.
 */
#include "web/resolve_asset.hpp"

#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "asset_test_streams.hpp"

namespace quendal::web {
namespace {

using testing::stored_brotli;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The sink captures this object's address, so a LogLines must outlive every sink taken from it.
// The tests make a new one per case, so that lines do not carry over.
struct LogLines {
  std::vector<std::pair<AssetLogLevel, std::string>> lines;
  AssetLog sink() {
    return [this](AssetLogLevel level, const std::string& line) { lines.emplace_back(level, line); };
  }
};

// Each line names the candidate tried next, so the count equals the failed lookups. "/docs/" loses
// its trailing slash, misses as docs and docs.html, then hits docs/index.html: two lines. An
// unknown path ends at index.html and still succeeds.
TEST(ResolveAsset, FallbackChainEmitsOneDebugLinePerMiss) {
  const auto start = stored_brotli("<p>start</p>");
  const auto page = stored_brotli("<p>page</p>");
  const auto docs = stored_brotli("<p>docs</p>");
  const AssetEntry entries[] = {{"/index.html", start}, {"/page.html", page}, {"/docs/index.html", docs}};
  const AssetTable table(entries);

  struct Case {
    const char* path;
    const char* body;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"/index.html", "<p>start</p>", {}},
      {"/page", "<p>page</p>", {"Asset `page` not found; fallback to page.html"}},
      {"/docs/",
       "<p>docs</p>",
       {"Asset `docs` not found; fallback to docs.html", "Asset `docs` not found; fallback to docs/index.html"}},
      {"/nothing",
       "<p>start</p>",
       {"Asset `nothing` not found; fallback to nothing.html", "Asset `nothing` not found; fallback to nothing/index.html",
        "Asset `nothing` not found; fallback to index.html"}},
  };
  for (const auto& c : cases) {
    LogLines log;
    const auto resolved = resolve_asset(table, c.path, log.sink());
    ASSERT_TRUE(resolved.ok()) << c.path;
    EXPECT_EQ(text_of(resolved->bytes), c.body) << c.path;
    std::vector<std::string> texts;
    for (const auto& [level, line] : log.lines) {
      EXPECT_EQ(level, AssetLogLevel::debug);
      texts.push_back(line);
    }
    // Comparing the whole list fixes order and count, and proves that a direct hit logs nothing.
    EXPECT_EQ(texts, c.lines) << c.path;
  }
}

// A table without "/index.html" shows the decoded path P in the failure text.
TEST(ResolveAsset, FailsWithTheDecodedPathWhenEveryLookupMisses) {
  const auto other = stored_brotli("body{}");
  const AssetEntry entries[] = {{"/other.css", other}};
  const AssetTable table(entries);

  struct Case {
    const char* path;
    const char* decoded;
  };
  // At most one slash goes from each end, so "/a//" leaves "a/" and "//" leaves nothing, while "/"
  // means index.html. The slashes go before decoding: "/%2F%2Fx" keeps both decoded ones.
  // Malformed escapes and "+" stay as written, and a decoded byte that is not UTF-8 becomes
  // U+FFFD.
  const Case cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"//", ""},
      {"/a/b/", "a/b"},
      {"/a//", "a/"},
      {"//x.js", "/x.js"},
      {"/%E2%82%AC%20b.txt", "\xE2\x82\xAC b.txt"},
      {"/%e2%82%ac", "\xE2\x82\xAC"},
      {"/%FFx", "\xEF\xBF\xBDx"},
      {"/%zz%4%", "%zz%4%"},
      {"/a+b", "a+b"},
      {"/%2F%2Fx", "//x"},
  };
  for (const auto& c : cases) {
    LogLines log;
    const auto resolved = resolve_asset(table, c.path, log.sink());
    ASSERT_FALSE(resolved.ok()) << c.path;
    EXPECT_EQ(resolved.error(), std::string("asset not found: ") + c.decoded) << c.path;
    // Three fallback lines and the final error. The assertion also keeps back() from being called
    // on an empty list.
    ASSERT_EQ(log.lines.size(), 4u) << c.path;
    EXPECT_EQ(log.lines.back().first, AssetLogLevel::error);
    EXPECT_EQ(log.lines.back().second, resolved.error());
  }
}

TEST(ResolveAsset, OnlyHtmlKeysPassThroughUtf8) {
  const auto html = stored_brotli("\xFF<p>\xC3\xA9</p>");
  // The length is explicit because the NUL would otherwise end the literal after two bytes.
  const auto binary = stored_brotli(std::string_view("\xFF\xFE\x00\x01", 4));
  const AssetEntry entries[] = {{"/index.html", html}, {"/blob.bin", binary}};
  const AssetTable table(entries);

  const auto page = resolve_asset(table, "/");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(text_of(page->bytes), "\xEF\xBF\xBD<p>\xC3\xA9</p>");
  EXPECT_EQ(page->mime_type, "text/html");

  const auto blob = resolve_asset(table, "/blob.bin");
  ASSERT_TRUE(blob.ok());
  EXPECT_EQ(text_of(blob->bytes), std::string("\xFF\xFE\x00\x01", 4));
  EXPECT_EQ(blob->mime_type, "application/octet-stream");
}

// One replacement stands for the longest prefix that could still have begun a valid sequence. F0
// 9F 98 is such a prefix and gives one; C0 can begin none, so C0 AF gives two. After a cut-off E2
// 82, reading resumes at the next E2, which keeps the following character whole.
TEST(ResolveAsset, ReplacesEachMaximalIllFormedSubpart) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\x80" "b", "a" + replacement + "b"},
      {"\xF0\x9F\x98", replacement},                                     // truncated four-byte sequence
      {"\xF0\x9F\x98" "A", replacement + "A"},
      {"\xC0\xAF", replacement + replacement},                           // overlong lead byte
      {"\xED\xA0\x80", replacement + replacement + replacement},         // surrogate
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // above U+10FFFF
      {"\xE2\x82", replacement},
      {"\xE2\x82\xE2\x82\xAC", replacement + "\xE2\x82\xAC"},
      {"", ""},
      {"<p>\xC3\xA9</p>\xFF", "<p>\xC3\xA9</p>" + replacement},  // ill-formed after a valid run
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::utf8_lossy(c.input), c.expected) << c.input;
    // Well-formed exactly when the lossy pass leaves it as it is.
    EXPECT_EQ(base::is_utf8(c.input), c.expected == c.input) << c.input;
  }
}

}  // namespace
}  // namespace quendal::web
