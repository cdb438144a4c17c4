// The ERP's session across a crash of the engine's network process: a session cookie without an
// expiry, which the engine keeps only in that process, is given back to the new one, so the
// next load after the crash still carries it.

#include <signal.h>


#include "engine_fixture.hpp"
#include "gtk/session_cookies.hpp"
#include "shell/engine_processes.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHead = "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\n";

// The Cookie header of the last request for `path`, or nothing when none came.
std::optional<std::string> cookie_of_last(const LoopbackServer& server, const std::string& path) {
  std::optional<std::string> cookie;
  for (const auto& head : server.request_heads()) {
    if (head.rfind("GET " + path + " ", 0) != 0) continue;
    const auto at = head.find("\r\nCookie: ");
    cookie = at == std::string::npos ? std::string() : head.substr(at + 10, head.find("\r\n", at + 2) - at - 10);
  }
  return cookie;
}

TEST_F(EngineTest, ASessionCookieSurvivesACrashOfTheNetworkProcessAndIsNeverWrittenToDisk) {
  LoopbackServer server({{"/login", {std::string(kHead) + "Set-Cookie: erp_session=s3cr3t; Path=/; HttpOnly\r\n",
                                     "<p id=status>signed in</p>"}},
                         {"/home", {kHead, "<p id=status>home</p>"}}});
  open_window_on(server.url("/login"));
  WebKitWebContext* context = webkit_web_view_get_context(view());
  const auto* keeper = gtk::session_cookies_for_tests(context);
  ASSERT_NE(keeper, nullptr);
  ASSERT_TRUE(pump_until([&] { return keeper->kept_for_tests() == 1; })) << "the session cookie was not kept";
  load_uri(server.url("/home"));
  ASSERT_EQ(cookie_of_last(server, "/home"), "erp_session=s3cr3t");

  const unsigned given_back = keeper->given_back_for_tests();
  for (const pid_t pid : shell::descendant_processes_named(getpid(), shell::kNetworkProcessName)) kill(pid, SIGKILL);
  ASSERT_TRUE(pump_until([&] { return keeper->given_back_for_tests() > given_back; })) << "not given back";

  // The user's next load, as F5 would make it. The first load after the crash may end in the
  // engine's internal error, or be replaced by the engine's reload of the page: loaded again.
  const auto seen = server.request_heads().size();
  for (int attempt = 0; attempt < 5 && server.request_heads().size() == seen; ++attempt) {
    webkit_web_view_reload(view());
    pump_until([&] { return server.request_heads().size() > seen && !webkit_web_view_is_loading(view()); }, 10s);
  }
  ASSERT_GT(server.request_heads().size(), seen) << "no load after the crash";
  EXPECT_EQ(cookie_of_last(server, "/home"), "erp_session=s3cr3t");

  // Kept in memory only: the cookie file on disk has no session cookie, so a restart starts
  // signed out, as a browser's does.
  EXPECT_EQ(data_files_holding("s3cr3t"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quendal::engine_tests
