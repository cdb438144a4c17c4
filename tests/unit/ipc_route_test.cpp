// Where an ipc request goes: refused by method, by web view, by key, or read into a call.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "shell/ipc_route.hpp"

namespace quendal::shell {
namespace {

using nlohmann::json;

// Drives route_ipc_request with requests that differ from one readable greet call in a few chosen
// parts, and checks what comes back. Each test passes two callbacks along: only_main turns a web
// view label into a window label, and admit hands the finished call to a dispatcher. The result is
// a variant of a response and an admitted call, so a test asserts which one it holds before
// reading status, body or labels from it.
base::SchemeRequest greet_request(std::string method, std::string webview_label) {
  base::SchemeRequest request;
  request.uri = "ipc://localhost/greet";
  request.method = std::move(method);
  request.headers = {
      {"Content-Type", "application/json"}, {"Bridge-Callback", "11"},
      {"Bridge-Error", "12"},               {"Bridge-Invoke-Key", "HelloWorldHelloWorld"},
      {"Origin", "quendal://localhost"},
  };
  request.body = base::to_bytes(R"({"name":"Ada"})");
  request.webview_label = std::move(webview_label);
  return request;
}

std::string body_of(const base::SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

// "main" lives in the window "main-window"; nothing else is alive.
std::optional<std::string> only_main(std::string_view webview) {
  // Any other label, the empty one included, gives nullopt, which the router reports as a 500 for
  // POST.
  if (webview == "main") return std::string("main-window");
  return std::nullopt;
}

// The real dispatcher's admission, holding the key that greet_request carries.
std::optional<bridge::AdmittedCall> admit(bridge::InvokeCall call) {
  // Static and declared before the dispatcher, so it is built first and destroyed last; the
  // dispatcher is given this object and lives across calls.
  static bridge::PluginStore plugins;
  static const bridge::Dispatcher dispatcher("HelloWorldHelloWorld", bridge::build_command_authority(), plugins,
                                             nullptr);
  return dispatcher.admit(std::move(call));
}

TEST(IpcRoute, TheMethodDecidesBeforeTheWebViewAndTheRequest) {
  struct Case {
    const char* method;
    const char* webview;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"OPTIONS", "gone", 200, ""},  // a preflight is answered even for a web view that is gone
      {"GET", "main", 405, "only POST and OPTIONS are allowed"},
      {"PUT", "gone", 405, "only POST and OPTIONS are allowed"},
      {"post", "main", 405, "only POST and OPTIONS are allowed"},  // methods are case-sensitive
      {"POST", "gone", 500, "failed to acquire webview reference"},
      {"POST", "", 500, "failed to acquire webview reference"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " from " + c.webview);
    auto route = route_ipc_request(greet_request(c.method, c.webview), only_main, admit);
    // Must be an ASSERT: std::get on the wrong alternative throws. A failure here also ends the
    // whole loop, so later rows are not tried.
    ASSERT_TRUE(std::holds_alternative<base::SchemeResponse>(route));
    const auto& response = std::get<base::SchemeResponse>(route);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(body_of(response), c.body);
  }
}

TEST(IpcRoute, AnUnreadableRequestFromALiveWebViewGetsTheReadersText) {
  auto request = greet_request("POST", "main");
  // Only Origin goes; the rest stays readable. A dead web view also gives 500, so the body text is
  // what tells the two apart.
  std::erase_if(request.headers, [](const auto& header) { return header.first == "Origin"; });
  auto route = route_ipc_request(std::move(request), only_main, admit);
  ASSERT_TRUE(std::holds_alternative<base::SchemeResponse>(route));
  EXPECT_EQ(std::get<base::SchemeResponse>(route).status, 500);
  EXPECT_EQ(body_of(std::get<base::SchemeResponse>(route)), "missing Origin header");
}

TEST(IpcRoute, AReadableCallCarriesItsWebViewAndWindowLabels) {
  auto route = route_ipc_request(greet_request("POST", "main"), only_main, admit);
  ASSERT_TRUE(std::holds_alternative<bridge::AdmittedCall>(route));
  const auto& call = std::get<bridge::AdmittedCall>(route).call();
  EXPECT_EQ(call.command, "greet");
  EXPECT_EQ(call.webview_label, "main");
  // The request carries no window label; this one can only come from only_main. The callback below
  // arrives as the header text "11" and is compared as a number.
  EXPECT_EQ(call.window_label, "main-window");
  EXPECT_EQ(call.callback, 11u);
}

TEST(IpcRoute, AWrongKeyIsReleasedUnansweredBeforeTheBodyIsRead) {
  auto request = greet_request("POST", "main");
  request.body = base::to_bytes("{not json");  // a body that would fail if it were read
  // The wrong key has 20 characters like the right one, so it is refused for its content and not
  // its length.
  for (auto& [name, value] : request.headers) {
    if (name == "Bridge-Invoke-Key") value = "WrongKeyWrongKeyWron";
  }
  auto route = route_ipc_request(std::move(request), only_main, admit);
  ASSERT_TRUE(std::holds_alternative<base::SchemeResponse>(route));
  EXPECT_TRUE(std::get<base::SchemeResponse>(route).unanswered);
}

}  // namespace
}  // namespace quendal::shell
