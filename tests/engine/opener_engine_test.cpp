// The opener in real pages: link clicks taken over (or left alone) by the link script, the
// refusal in the remote page, and the page API's refusals. Launches go to a recording stand-in
// for xdg-open on a private PATH, so nothing real is ever started.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "../unit/opener_test_support.hpp"
#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kStarterPage = "quendal://localhost/index.html";
constexpr const char* kStarterLogoLink = "https://bridge.quendal.example/";

// How long a click that must launch nothing is watched. A launch that does happen shows up in
// well under this (the positive tests measure the same road).
constexpr auto kNoLaunchWatch = 1000ms;

// An https URL on a loopback port where nothing listens, so that a navigation there fails at
// once.
std::string refused_loopback_url() {
  return "https://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/elsewhere";
}

// The page-side observer: after the link script (a document-start listener on window), a later
// bubbling listener sees whether the click's default was taken.
constexpr const char* kClickObserver =
    "window.__clicks = [];"
    "window.__clicked = new Promise((resolve) => { window.__onClicked = resolve; });"
    "for (const type of ['click', 'auxclick']) window.addEventListener(type, (e) => {"
    "  window.__clicks.push({type, button: e.button, prevented: e.defaultPrevented}); window.__onClicked(); });"
    "window.__rejections = [];"
    "window.addEventListener('unhandledrejection', (e) => window.__rejections.push(String(e.reason)));";

class OpenerEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(records());
    std::filesystem::copy_file(opener_test::kFixtures / "recording-launcher.sh", bin() / "xdg-open");
    ::chmod((bin() / "xdg-open").c_str(), 0755);
    // The opener reads the environment when it launches, so this takes effect for every call
    // the test makes. Only the stand-in is on PATH: no real launcher can be reached.
    path_.emplace("PATH", bin().string());
    record_dir_.emplace("OPENER_TEST_RECORD_DIR", records().string());
    load_started_ = g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView* web, WebKitLoadEvent e, gpointer d) {
                                       if (e != WEBKIT_LOAD_STARTED) return;
                                       const char* uri = webkit_web_view_get_uri(web);
                                       static_cast<std::vector<std::string>*>(d)->push_back(uri ? uri : "");
                                     }),
                                     &loads_started_);
  }

  void TearDown() override {
    if (load_started_ != 0 && view()) g_signal_handler_disconnect(view(), load_started_);
    // Let a late answer land while the stand-in is still the only launcher.
    pump_for(50ms);
    record_dir_.reset();
    path_.reset();
    EngineTest::TearDown();
  }

  std::filesystem::path bin() const { return directory_.path() / "bin"; }
  std::filesystem::path records() const { return directory_.path() / "records"; }
  std::filesystem::path launch_record() const { return records() / "xdg-open"; }

  // The stand-in's record ("xdg-open" and its arguments, a line each), or nothing when it was
  // not started within `limit`. Keeps the main loop running meanwhile: the call reaches the
  // opener through it.
  std::optional<std::string> wait_for_launch(std::chrono::milliseconds limit = 10s) {
    if (!pump_until([&] { return std::filesystem::exists(launch_record()); }, limit)) return std::nullopt;
    return opener_test::read_file(launch_record());
  }

  // Adds the observer to the loaded page and returns the centre of the element matched by
  // `selector` in web-view coordinates.
  std::pair<double, double> prepare(const std::string& selector) {
    const auto centre = run_async(std::string(kClickObserver) + "const r = document.querySelector(" +
                                  json(selector).dump() +
                                  ").getBoundingClientRect();"
                                  "return [r.left + r.width / 2, r.top + r.height / 2];");
    return {centre[0].get<double>(), centre[1].get<double>()};
  }

  // What the observer saw, once it has seen a click: on a loaded machine the click can still be
  // on its way through the engine when a watch for a launch ends. A script that the engine
  // cancels (its answer an object, not the record) is asked again.
  json clicks_seen() {
    json seen;
    for (int attempt = 0; attempt < 3; ++attempt) {
      seen = run_async("await window.__clicked; return window.__clicks;");
      if (seen.is_array()) return seen;
    }
    ADD_FAILURE() << "no record of the clicks: " << seen.dump();
    return seen;
  }

  void clear_loads() { loads_started_.clear(); }

  opener_test::TempDir directory_;
  std::optional<opener_test::ScopedVariable> path_;
  std::optional<opener_test::ScopedVariable> record_dir_;
  std::vector<std::string> loads_started_;
  gulong load_started_ = 0;
};

TEST_F(OpenerEngineTest, PointerClickOnANewWindowLinkOfTheStarterPageGoesToTheDesktop) {
  load_uri(kStarterPage);
  const auto [x, y] = prepare(std::string("a[href='") + kStarterLogoLink + "']");
  clear_loads();
  pointer_click(view(), x, y, 1, 0);

  EXPECT_EQ(wait_for_launch(), std::optional<std::string>(std::string("xdg-open\n") + kStarterLogoLink + "\n"));
  pump_for(300ms);
  EXPECT_EQ(current_uri(), kStarterPage);
  EXPECT_TRUE(loads_started_.empty()) << loads_started_.front();
  EXPECT_EQ(clicks_seen(), json::parse(R"([{"type":"click","button":0,"prevented":true}])"));
}

TEST_F(OpenerEngineTest, TheSameClickInTheErpPageIsRefusedAndOpensNothing) {
  load_html("<a id=link target=_blank href=https://bridge.quendal.example/>Bridge</a>", kRemoteBase);
  const auto [x, y] = prepare("#link");
  clear_loads();
  pointer_click(view(), x, y, 1, 0);

  const auto rejections = run_async(
      "for (let i = 0; i < 200 && window.__rejections.length === 0; i++) await new Promise((r) => setTimeout(r, 25));"
      "return window.__rejections;");
  EXPECT_EQ(rejections, (json{"Command plugin:opener|open_url not allowed by ACL"}));
  EXPECT_EQ(wait_for_launch(kNoLaunchWatch), std::nullopt);
  EXPECT_EQ(current_uri(), kRemoteBase);
  EXPECT_TRUE(loads_started_.empty()) << loads_started_.front();
}

// Clicks in the starter page (where an intercepted link would launch) that the link script
// leaves to the web view, and the two modifier clicks it takes although the link has no target.
TEST_F(OpenerEngineTest, OnlyPlainPrimaryClicksOnWebLinksAreTakenOver) {
  const std::string navigates = refused_loopback_url();
  const struct Case {
    const char* what;
    const char* link;        // attributes of the link added to the page; none: a link to `navigates_to`
    bool page_prevents;      // a handler on the link prevents the default first
    guint button;            // GDK button number: 1 primary, 2 middle
    guint state;             // modifiers held
    const char* launches;    // the URL handed to xdg-open, if any
    const char* navigates_to;
  } cases[] = {
      {"middle click", "target=_blank href=https://a.test/", false, 2, 0, nullptr, nullptr},
      {"Alt held", "target=_blank href=https://a.test/", false, 1, GDK_MOD1_MASK, nullptr, nullptr},
      {"Meta held", "target=_blank href=https://a.test/", false, 1, GDK_META_MASK, nullptr, nullptr},
      {"default prevented by the page", "target=_blank href=https://a.test/", true, 1, 0, nullptr, nullptr},
      {"file: link", "target=_blank href=file:///etc/hostname", false, 1, 0, nullptr, nullptr},
      {"ftp: link", "target=_blank href=ftp://a.test/file", false, 1, 0, nullptr, nullptr},
      {"https link without target", nullptr, false, 1, 0, nullptr, navigates.c_str()},
      {"Ctrl held on a link without target", "href=https://a.test/ctrl", false, 1, GDK_CONTROL_MASK,
       "https://a.test/ctrl", nullptr},
      {"Shift held on a link without target", "href=https://a.test/shift", false, 1, GDK_SHIFT_MASK,
       "https://a.test/shift", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(launch_record());
    load_uri(kStarterPage);
    const std::string add_link = std::string("document.body.insertAdjacentHTML('afterbegin', ") +
                                 json(std::string("<a id=probe style='display:block;padding:20px' ") +
                                      (c.link ? std::string(c.link) : "href=" + std::string(c.navigates_to)) +
                                      ">probe</a>")
                                     .dump() +
                                 ");" +
                                 (c.page_prevents ? "probe.addEventListener('click', (e) => e.preventDefault());" : "");
    run_async(add_link);
    const auto [x, y] = prepare("#probe");
    clear_loads();
    pointer_click(view(), x, y, c.button, c.state);

    if (c.launches) {
      // A launch of the previous case can still land after its record was removed (the call's
      // one resend over the fallback transport, on a loaded machine): wait for this case's own.
      const std::string expected = std::string("xdg-open\n") + c.launches + "\n";
      pump_until([&] { return wait_for_launch(0ms) == std::optional<std::string>(expected); }, 10s);
      EXPECT_EQ(wait_for_launch(), std::optional<std::string>(expected));
    } else {
      EXPECT_EQ(wait_for_launch(kNoLaunchWatch), std::nullopt);
    }
    if (c.navigates_to) {
      EXPECT_TRUE(pump_until([&] { return current_uri() == c.navigates_to; }, 5s)) << current_uri();
      EXPECT_FALSE(loads_started_.empty());
    } else {
      EXPECT_TRUE(loads_started_.empty()) << loads_started_.front();
      EXPECT_EQ(current_uri(), kStarterPage);
      // The script took the default only where it launched (or the page had taken it first).
      const auto seen = clicks_seen();
      ASSERT_TRUE(seen.is_array() && seen.size() == 1u) << seen.dump();
      EXPECT_EQ(seen[0]["prevented"], c.launches != nullptr || c.page_prevents) << seen.dump();
    }
  }
}

// The page API from the starter page: a program the shipped scope does not accept, and a
// revealed path that does not exist (refused before any D-Bus traffic).
TEST_F(OpenerEngineTest, PageApiRefusals) {
  load_uri(kStarterPage);
  EXPECT_EQ(run_async("return await window.__BRIDGE__.opener.openUrl('https://a.test/x', 'firefox');"),
            (json{{"rejected", "Not allowed to open url https://a.test/x with firefox"}}));
  EXPECT_EQ(run_async("return await window.__BRIDGE__.opener.revealItemInDir('/nonexistent/quendal-item');"),
            (json{{"rejected", "No such file or directory (os error 2)"}}));
  EXPECT_EQ(wait_for_launch(kNoLaunchWatch), std::nullopt);
}

}  // namespace
}  // namespace quendal::engine_tests
