#include "web/app_scheme.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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
  // A handler that lives on (the window's) gives the same answers as one made for each request,
  // every time it is asked.
  const AppSchemeHandler kept(table, std::string(kErpOrigin));
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      for (const auto& response : {serve_app_request(table, kErpOrigin, c.uri), kept.answer(c.uri)}) {
        EXPECT_EQ(response.status, 200) << c.uri;
        const base::Headers expected_headers = {{"Access-Control-Allow-Origin", std::string(kErpOrigin)},
                                                 {"Content-Type", c.content_type}};
        EXPECT_EQ(response.headers, expected_headers) << c.uri;
        EXPECT_EQ(response.body, *table.get(c.served_key)) << c.uri;
      }
    }
  }
}

// The first answer decodes the whole table (the glue runs it away from the main thread); later
// answers decode nothing and share the kept bytes instead of copying them.
TEST(AppScheme, AKeptHandlerDecodesOnceAndSharesTheBytes) {
  const AppSchemeHandler kept(AssetTable::embedded(), "null");
  EXPECT_TRUE(kept.may_decode());
  const auto first = kept.answer("quendal://localhost/main.js");
  EXPECT_FALSE(kept.may_decode());
  struct Case {
    const char* uri;
    const char* same_bytes_as;
  };
  const Case cases[] = {
      {"quendal://localhost/main.js", "quendal://localhost/main.js"},
      {"quendal://localhost/", "quendal://localhost/index.html"},
      {"quendal://localhost/Main.js", "quendal://localhost/index.html"},
      {"quendal://localhost/assets%2Fjavascript.svg", "quendal://localhost/assets/javascript.svg"},
  };
  for (const auto& c : cases) {
    const auto one = kept.answer(c.uri);
    const auto other = kept.answer(c.same_bytes_as);
    ASSERT_FALSE(one.body.empty()) << c.uri;
    EXPECT_EQ(one.body.data(), other.body.data()) << c.uri;
  }
  EXPECT_EQ(first.body.data(), kept.answer("quendal://localhost/main.js?v=2").body.data());
  // An answer made for one request owns its bytes.
  EXPECT_NE(serve_app_request(AssetTable::embedded(), "null", "quendal://localhost/main.js").body.data(),
            first.body.data());
}

// Answers worked out on several runtime workers at once, before the table is decoded, all get
// the one kept copy of the bytes.
TEST(AppScheme, AnswersOnSeveralThreadsShareOneDecodedTable) {
  const AppSchemeHandler kept(AssetTable::embedded(), "null");
  std::vector<const std::uint8_t*> seen(8);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    workers.emplace_back([&, i] { seen[i] = kept.answer("quendal://localhost/main.js").body.data(); });
  }
  for (auto& worker : workers) worker.join();
  for (const auto* data : seen) EXPECT_EQ(data, seen.front());
  EXPECT_EQ(kept.answer("quendal://localhost/main.js").body.data(), seen.front());
}

TEST(AppScheme, ExtractsThePathAfterTheAppOrigin) {
  struct Case {
    const char* uri;
    const char* path;
  };
  const Case cases[] = {
      {"quendal://localhost/a/b?c#d", "/a/b"}, {"quendal://localhost", ""},     {"quendal://localhost#/x", ""},
      {"quendal://other/a", ""},               {"https://localhost/a", ""},     {"", ""},
      {"quendal://localhost/%3F?q", "/%3F"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_request_path(c.uri), c.path) << c.uri;
}

TEST(AppScheme, AnswersAMissingAssetWithStatus500AndItsText) {
  const auto style = testing::stored_brotli("body{}");
  const AssetEntry entries[] = {{"/styles.css", style}};
  const AssetTable table(entries);

  const auto response = serve_app_request(table, "null", "quendal://localhost/nope.js?x");
  EXPECT_EQ(response.status, 500);
  const base::Headers expected_headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "null"}};
  EXPECT_EQ(response.headers, expected_headers);
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "asset not found: nope.js");
}

TEST(AppScheme, WindowOriginKeepsOnlyANonDefaultPort) {
  struct Case {
    const char* start_url;
    const char* origin;
  };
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
