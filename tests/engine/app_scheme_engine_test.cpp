// The app scheme as a real page sees it: bodies, types and headers of app-scheme responses
// fetched from the starter page, through the engine's own request and response handling.

#include <fstream>
#include <sstream>

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

constexpr const char* kStarterPage = "quendal://localhost/index.html";
// The origin app-scheme responses grant: the fixture's first load is "https://127.0.0.1:9/login".
constexpr const char* kWindowOrigin = "https://127.0.0.1:9";

// A file of the frontend directory as it lies on disk.
std::string frontend_file(const std::string& relative) {
  std::ifstream in(std::string(QUENDAL_SOURCE_DIR) + "/src/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fetches `url` in the page with `init` (a fetch options object, as script text) and returns
// what the page sees of the response.
std::string fetch_script(const std::string& url, const std::string& init = "{}") {
  return "const r = await fetch('" + url + "', " + init +
         ");"
         "return {status: r.status, names: [...r.headers.keys()],"
         " origin: r.headers.get('Access-Control-Allow-Origin'), type: r.headers.get('Content-Type'),"
         " body: await r.text()};";
}

class AppSchemeEngineTest : public EngineTest {};

TEST_F(AppSchemeEngineTest, PageSeesTheBodyTypeAndExactlyTheTwoHeaders) {
  load_uri(kStarterPage);
  const struct {
    const char* url;
    const char* file;
    const char* type;
  } cases[] = {
      {"/", "index.html", "text/html"},
      {"/index", "index.html", "text/html"},
      {"/main.js?v=2#top", "main.js", "text/javascript"},
      {"/styles.css", "styles.css", "text/css"},
      {"/assets/javascript.svg", "assets/javascript.svg", "image/svg+xml"},
      {"/assets%2Fjavascript.svg", "assets/javascript.svg", "image/svg+xml"},
      {"/Main.js", "index.html", "text/html"},
      {"/missing.svg", "index.html", "image/svg+xml"},
      {"/missing.css", "index.html", "text/html"},
      {"/a/styles.css", "index.html", "text/html"},
      {"quendal://localhost", "index.html", "text/html"},
      // A "%" not followed by two hex digits stays as it is: these are paths like any other.
      {"/a%zz", "index.html", "text/html"},
      {"/100%", "index.html", "text/html"},
      {"/styles.css?q=100%", "styles.css", "text/css"},
      // The client's own error page is not served: the starter page answers, as for any unknown path.
      {"/error.html", "index.html", "text/html"},
      {"/error", "index.html", "text/html"},
  };
  for (const auto& c : cases) {
    const auto seen = run_async(fetch_script(c.url));
    if (seen.contains("rejected")) {
      ADD_FAILURE() << c.url << ": " << seen.dump();
      continue;
    }
    // The engine adds no header of its own to a custom-scheme response: the page sees exactly
    // the two the handler sets (names come lower-cased and sorted).
    EXPECT_EQ(seen["names"], (json{"access-control-allow-origin", "content-type"})) << c.url;
    EXPECT_EQ(seen["status"], 200) << c.url;
    EXPECT_EQ(seen["origin"], kWindowOrigin) << c.url;
    EXPECT_EQ(seen["type"], c.type) << c.url;
    EXPECT_EQ(seen["body"], frontend_file(c.file)) << c.url;
  }
}

// Only the URL decides the answer: a method with a body, or a byte range, changes nothing.
TEST_F(AppSchemeEngineTest, PostAndRangeRequestsGetTheWholeBody) {
  load_uri(kStarterPage);
  const std::string inits[] = {
      "{method: 'POST', body: 'name=Ada', headers: {'Content-Type': 'application/x-www-form-urlencoded'}}",
      "{method: 'POST', body: new Uint8Array(70000)}",
      "{headers: {Range: 'bytes=0-9'}}",
      "{headers: {Range: 'bytes=100-'}}",
  };
  for (const auto& init : inits) {
    const auto seen = run_async(fetch_script("/main.js", init));
    EXPECT_EQ(seen["status"], 200) << init;
    EXPECT_EQ(seen["type"], "text/javascript") << init;
    EXPECT_EQ(seen["body"], frontend_file("main.js")) << init;
  }
}

}  // namespace
}  // namespace quendal::engine_tests
