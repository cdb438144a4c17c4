// The page cache (back/forward cache) in a real engine: going back to a local page gives a page
// whose listeners and parked replies work, and the remote page keeps its restore.
//
// The engine keeps a local page in the cache as it keeps any other (WebKitGTK 2.50 disqualifies
// it neither for an "unload" listener nor for a "Cache-Control: no-store" answer of the app
// scheme), so the program loads a restored local page again (shell/page_cache.hpp).

#include "engine_fixture.hpp"
#include "shell/page_cache.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kLocalPage = "quendal://localhost/index.html";

// Stands in for a local page's own script: at every load (never at a restore from the cache) it
// listens for the event "probe" through the global API and notes each "pageshow".
constexpr const char* kPageOwnScript =
    "if (location.protocol === 'quendal:') {"
    " window.__probe = {shows: [], seen: []};"
    " addEventListener('pageshow', (e) => window.__probe.shows.push(e.persisted));"
    " window.__probe.listening = window.__BRIDGE__.event.listen('probe', (e) => window.__probe.seen.push(e.payload));"
    "}";

// Emits "probe" with `payload` through the native side and says whether the page's listener got it.
std::string emit_and_wait(int payload) {
  const auto value = std::to_string(payload);
  return "await window.__probe.listening;"
         "const arrived = new Promise((resolve) => { const poll = setInterval(() => {"
         " if (window.__probe.seen.includes(" + value + ")) { clearInterval(poll); resolve(true); } }, 10);"
         " setTimeout(() => { clearInterval(poll); resolve(false); }, 5000); });"
         "await window.__BRIDGE__.event.emit('probe', " + value + ");"
         "return await arrived;";
}

class PageCacheEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    manager_ = webkit_web_view_get_user_content_manager(view());
    const auto script = webkit_user_script_new(kPageOwnScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
    g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer test) {
                       if (event == WEBKIT_LOAD_FINISHED) ++static_cast<PageCacheEngineTest*>(test)->loads_finished_;
                     }),
                     this);
    // Connected after the program's own handler, so it runs once the program has decided.
    const std::string signal = "script-message-received::" + std::string(shell::kPageRestoredMessageHandler);
    g_signal_connect(manager_, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*,
                                                              gpointer test) {
                       ++static_cast<PageCacheEngineTest*>(test)->restores_reported_;
                     }),
                     this);
  }
  void TearDown() override {
    g_signal_handlers_disconnect_by_data(view(), this);
    g_signal_handlers_disconnect_by_data(manager_, this);
    EngineTest::TearDown();
  }

  // Goes back in history and waits until `loads` main-frame loads have finished since.
  void go_back_through(int loads) {
    const int before = loads_finished_;
    webkit_web_view_go_back(view());
    ASSERT_TRUE(pump_until([&] { return loads_finished_ - before >= loads && !webkit_web_view_is_loading(view()); }))
        << loads_finished_ - before << " of " << loads << " loads after going back, at " << current_uri();
  }

  WebKitUserContentManager* manager_ = nullptr;
  int loads_finished_ = 0;
  int restores_reported_ = 0;
};

// Away on the remote page and back: the local page comes back loaded anew (a fresh "pageshow",
// not a restored one), its own script listening again; a reply too large for a script is parked
// and fetched, and nothing stays parked.
TEST_F(PageCacheEngineTest, ALocalPageComesBackWorking) {
  LoopbackServer server({{"/login", {"Content-Type: text/html\r\nConnection: close\r\n", "<!doctype html><p>ERP</p>"}}});
  load_uri(kLocalPage);
  ASSERT_EQ(run_async(emit_and_wait(1)), true) << "the page's listener does not work before it leaves";
  load_uri(server.url("/login"));

  ASSERT_NO_FATAL_FAILURE(go_back_through(2));  // the restore, then the load again
  ASSERT_EQ(current_uri(), kLocalPage);
  EXPECT_EQ(run_async("return {shows: window.__probe.shows,"
                      " navigation: performance.getEntriesByType('navigation')[0].type};"),
            (json{{"shows", {false}}, {"navigation", "reload"}}));
  EXPECT_EQ(run_async(emit_and_wait(2)), true) << "the event did not reach the page that came back";
  EXPECT_EQ(run_async("const core = window.__BRIDGE__.core; const channel = new core.Channel();"
                      "const got = new Promise((resolve) => { channel.onmessage = (m) => resolve(m); });"
                      "await core.invoke('plugin:test|channel_send', {channel, raw_sizes: [1048576]});"
                      "return new Uint8Array(await got).length;"),
            1048576);
  EXPECT_EQ(application().channel_queue()->size(), 0u);
}

// The ERP page holds no native state: it stays in the cache and is restored as it was left.
TEST_F(PageCacheEngineTest, TheRemotePageIsRestoredAsItWasLeft) {
  LoopbackServer server({{"/login", {"Content-Type: text/html\r\nConnection: close\r\n", "<!doctype html><p>ERP</p>"}}});
  load_uri(server.url("/login"));
  run_async("window.__left = true; window.__shows = [];"
            "addEventListener('pageshow', (e) => window.__shows.push(e.persisted));");
  load_uri(kLocalPage);

  ASSERT_NO_FATAL_FAILURE(go_back_through(1));
  ASSERT_TRUE(pump_until([&] { return restores_reported_ > 0; })) << "the restore was not reported";
  // A load the program started would show in the engine before this round trip's answer.
  EXPECT_EQ(run_async("return {left: window.__left === true, shows: window.__shows};"),
            (json{{"left", true}, {"shows", {true}}}));
  EXPECT_FALSE(webkit_web_view_is_loading(view()));
  EXPECT_EQ(current_uri(), server.url("/login"));
}

}  // namespace
}  // namespace quendal::engine_tests
