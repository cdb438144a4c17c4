/*
 * Checks the table that maps keys to brotli streams and decodes them on request. The embedded
 * table is compared with the `src` folder in both directions, a small table then mixes good and
 * damaged streams, and the last test shows that callers get separate buffers. A stream that cannot
 * be decoded looks the same to a caller as a key that is not there.
 */
#include "web/asset_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "asset_test_streams.hpp"
#include "web/resolve_asset.hpp"

namespace quendal::web {
namespace {

using testing::stored_brotli;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AssetTable, EmbeddedTableHoldsEveryFrontendFileByteForByte) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(QUENDAL_SOURCE_DIR) / "src";
  const AssetTable table = AssetTable::embedded();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys use forward slashes and start below `src`: `src/assets/framework.svg` is looked up as
    // `/assets/framework.svg`.
    const std::string key = "/" + fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string on_disk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto decoded = table.get(key);
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_EQ(text_of(*decoded), on_disk) << key;
  }
  // The loop finds files that are missing from the table; equal counts rule out entries that have
  // no file.
  EXPECT_EQ(table.entries().size(), files);
  // Exactly the starter page's five files: nothing else the client embeds is served.
  std::set<std::string_view> keys;
  for (const auto& entry : table.entries()) keys.insert(entry.key);
  EXPECT_EQ(keys, (std::set<std::string_view>{"/index.html", "/main.js", "/styles.css", "/assets/framework.svg",
                                                "/assets/javascript.svg"}));
}

TEST(AssetTable, StreamsThatFailToDecodeCountAsMissing) {
  const AssetTable embedded = AssetTable::embedded();
  std::span<const std::uint8_t> script;
  for (const auto& entry : embedded.entries()) {
    if (entry.key == "/main.js") script = entry.compressed;
  }
  // The truncated entry drops the last 4 bytes, so the stream has to be longer than that for the
  // cut to leave a real beginning.
  ASSERT_GT(script.size(), 8u);
  const auto page = stored_brotli("<!doctype html><p>start</p>");
  auto trailing = stored_brotli("x");
  // The stream is complete before this byte, so the entry fails for what follows its end.
  trailing.push_back(0x00);
  const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const AssetEntry entries[] = {
      {"/index.html", page},
      {"/truncated.js", script.first(script.size() - 4)},
      {"/trailing.js", trailing},
      {"/garbage.js", garbage},
      {"/empty.js", {}},
  };
  const AssetTable table(entries);

  EXPECT_EQ(text_of(*table.get("/index.html")), "<!doctype html><p>start</p>");
  for (const char* key : {"/truncated.js", "/trailing.js", "/garbage.js", "/empty.js", "/absent.js"}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
  // The fallback chain goes on past a broken entry and ends at the starter page.
  const auto resolved = resolve_asset(table, "/truncated.js");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(text_of(resolved->bytes), "<!doctype html><p>start</p>");
  EXPECT_EQ(resolved->mime_type, "text/html");
}

TEST(AssetTable, EachGetDecodesIntoAFreshBuffer) {
  const AssetTable table = AssetTable::embedded();
  auto first = *table.get("/main.js");
  const auto second = *table.get("/main.js");
  // Writing to one copy must not show in the other or in a later `get`.
  first[0] = '#';
  EXPECT_NE(first, second);
  EXPECT_EQ(second, *table.get("/main.js"));
}

}  // namespace
}  // namespace quendal::web
