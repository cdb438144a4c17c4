/*
 * Checks how a request URI of the app's own scheme turns into a status, headers and a body. The
 * success cases run against the embedded table, whose start page catches the misses, while the
 * failure case needs a small table without one. Path extraction and the origin text of a start URL
 * are tested by themselves, as plain text in and text out.
 */
#include "web/app_scheme.hpp"

#include <gtest/gtest.h>

#include <string>

#include "asset_test_streams.hpp"

namespace quendal::web {
namespace {

constexpr std::string_view kErpOrigin = "https://erp.example.com";

// Requests for the shipped starter page: which file answers, and with which type.
TEST(AppScheme, ServesTheEmbeddedFilesWithTheirFallbacksAndTypes) {
  const AssetTable table = AssetTable::embedded();
  struct Case {
    const char* uri;
    const char* served_key;
    const char* content_type;
  };
  // The type does not always follow the served file: `/missing.svg` gets the start page's bytes
  // yet keeps image/svg+xml, while `/missing.css` gets them as text/html. Names match by case, so
  // `/Main.js` falls back, and another host ends at the start page even when its path names a real
  // file.
  const Case cases[] = {
      {"quendal://localhost/", "/index.html", "text/html"},
      {"quendal://localhost", "/index.html", "text/html"},
      {"quendal://localhost?x=1#y", "/index.html", "text/html"},
      {"quendal://localhost/index.html", "/index.html", "text/html"},
      {"quendal://localhost/index", "/index.html", "text/html"},
      {"quendal://localhost/main.js", "/main.js", "text/javascript"},
      {"quendal://localhost/main.js?v=2#top", "/main.js", "text/javascript"},
      {"quendal://localhost/main.js#a?b", "/main.js", "text/javascript"},
      {"quendal://localhost/main.js/", "/main.js", "text/javascript"},
      {"quendal://localhost//main.js", "/main.js", "text/javascript"},
      {"quendal://localhost/styles.css", "/styles.css", "text/css"},
      {"quendal://localhost/assets/framework.svg", "/assets/framework.svg", "image/svg+xml"},
      {"quendal://localhost/assets%2Fjavascript.svg", "/assets/javascript.svg", "image/svg+xml"},
      {"quendal://localhost/Main.js", "/index.html", "text/html"},
      {"quendal://localhost/missing.svg", "/index.html", "image/svg+xml"},
      {"quendal://localhost/missing.css", "/index.html", "text/html"},
      {"quendal://localhost/assets/../main.js", "/index.html", "text/html"},
      {"quendal://localhost/a/b", "/index.html", "text/html"},
      {"quendal://localhost/a/styles.css", "/index.html", "text/html"},
      {"quendal://example.com/main.js", "/index.html", "text/html"},
      {"quendal://LOCALHOST/main.js", "/index.html", "text/html"},
      // The client's own error page is not an asset.
      {"quendal://localhost/error.html", "/index.html", "text/html"},
      {"quendal://localhost/error", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    const auto response = serve_app_request(table, kErpOrigin, c.uri);
    EXPECT_EQ(response.status, 200) << c.uri;
    const base::Headers expected_headers = {{"Access-Control-Allow-Origin", std::string(kErpOrigin)},
                                             {"Content-Type", c.content_type}};
    EXPECT_EQ(response.headers, expected_headers) << c.uri;
    // The dereference needs `served_key` to be in the embedded table; a row with an absent key
    // would be undefined behaviour instead of a failed check.
    EXPECT_EQ(response.body, *table.get(c.served_key)) << c.uri;
  }
}

TEST(AppScheme, ExtractsThePathAfterTheAppOrigin) {
  struct Case {
    const char* uri;
    const char* path;
  };
  // The path ends at the first `?` or `#` and stays percent-encoded: `/%3F?q` gives `/%3F`, so the
  // encoded question mark cannot pass for the start of a query. Another scheme or host gives an
  // empty path, the same as no path.
  const Case cases[] = {
      {"quendal://localhost/a/b?c#d", "/a/b"}, {"quendal://localhost", ""},     {"quendal://localhost#/x", ""},
      {"quendal://other/a", ""},               {"https://localhost/a", ""},     {"", ""},
      {"quendal://localhost/%3F?q", "/%3F"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_request_path(c.uri), c.path) << c.uri;
}

TEST(AppScheme, AnswersAMissingAssetWithStatus500AndItsText) {
  const auto style = testing::stored_brotli("body{}");
  // With no `/index.html` here the fallback chain has nothing to end at, which makes the 500
  // reachable.
  const AssetEntry entries[] = {{"/styles.css", style}};
  const AssetTable table(entries);

  const auto response = serve_app_request(table, "null", "quendal://localhost/nope.js?x");
  EXPECT_EQ(response.status, 500);
  const base::Headers expected_headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "null"}};
  EXPECT_EQ(response.headers, expected_headers);
  // The text names the path without its leading slash and query: `/nope.js?x` becomes `nope.js`.
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "asset not found: nope.js");
}

TEST(AppScheme, WindowOriginKeepsOnlyANonDefaultPort) {
  struct Case {
    const char* start_url;
    const char* origin;
  };
  // Whether a port is dropped depends on the scheme: 443 goes from an https URL but stays on http,
  // where the default is 80. The data, file and about URLs give the text `null`.
  const Case cases[] = {
      {"https://erp.example.com/login", "https://erp.example.com"},
      {"https://erp.example.com:443/login", "https://erp.example.com"},
      {"https://127.0.0.1:8443/login", "https://127.0.0.1:8443"},
      {"http://erp.example.com:80/", "http://erp.example.com"},
      {"http://erp.example.com:443/", "http://erp.example.com:443"},
      {"quendal://localhost/index.html", "quendal://localhost"},
      {"data:text/html,<p>hi</p>", "null"},
      {"file:///tmp/page.html", "null"},
      {"about:blank", "null"},
      // An IPv6 literal keeps its brackets, as the page's own origin does.
      {"https://[::1]:8443/login", "https://[::1]:8443"},
      {"https://[2001:DB8::1]/login", "https://[2001:db8::1]"},
  };
  for (const auto& c : cases) {
    const auto url = base::Url::parse(c.start_url);
    ASSERT_TRUE(url.has_value()) << c.start_url;
    EXPECT_EQ(window_origin_of(*url), c.origin) << c.start_url;
  }
}

}  // namespace
}  // namespace quendal::web
