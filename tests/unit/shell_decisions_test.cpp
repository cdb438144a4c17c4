// The decisions the windowing glue asks the shell for: where an ipc request goes, what the back
// and forward buttons do, whether a close request waits, which theme a colour scheme means, the
// window command table, the window events' payloads, automation,
// navigation and a maximised window's resizability.
#include <gtest/gtest.h>

#include "base/text.hpp"
#include "shell/color_scheme.hpp"
#include "shell/engine_rules.hpp"
#include "shell/ipc_route.hpp"
#include "shell/mouse_buttons.hpp"
#include "shell/window_commands.hpp"
#include "shell/window_events.hpp"

namespace quendal::shell {
namespace {

using nlohmann::json;

// Builds a request that is complete and admissible, so that a test can break one thing at a time
// and know what caused the refusal. The callback 11 and the key in the headers are what later
// tests and admit rely on.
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
  // The window's label differs from the web view's on purpose: a route that mixed the two up would
  // show in the labels of the admitted call.
  if (webview == "main") return std::string("main-window");
  return std::nullopt;
}

// The real dispatcher's admission, holding the key that greet_request carries.
std::optional<bridge::AdmittedCall> admit(bridge::InvokeCall call) {
  // Statics are built once, on the first call, and destroyed in reverse order. Declaring plugins
  // first means it exists before the dispatcher is given it and is still there when the dispatcher
  // goes.
  static bridge::PluginStore plugins;
  static const bridge::Dispatcher dispatcher("HelloWorldHelloWorld", bridge::build_command_authority(), plugins,
                                             nullptr);
  // Admission only; no test here goes on to run the command. A call with the wrong key comes out
  // of the route as an unanswered response rather than as an AdmittedCall.
  return dispatcher.admit(std::move(call));
}

// The rows fix the order of the checks by failing two at once. PUT from "gone" gets 405 and not
// 500, so the method is judged before the web view is looked up, and OPTIONS from "gone" gets 200
// for the same reason.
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
    // Must be an ASSERT: std::get on the other alternative throws, which would hide the row that
    // failed.
    ASSERT_TRUE(std::holds_alternative<base::SchemeResponse>(route));
    const auto& response = std::get<base::SchemeResponse>(route);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(body_of(response), c.body);
  }
}

// The method and the web view are both good here, so the request gets as far as the reader, and
// the reader's own message becomes the body of the 500.
TEST(IpcRoute, AnUnreadableRequestFromALiveWebViewGetsTheReadersText) {
  auto request = greet_request("POST", "main");
  std::erase_if(request.headers, [](const auto& header) { return header.first == "Origin"; });
  auto route = route_ipc_request(std::move(request), only_main, admit);
  ASSERT_TRUE(std::holds_alternative<base::SchemeResponse>(route));
  EXPECT_EQ(std::get<base::SchemeResponse>(route).status, 500);
  EXPECT_EQ(body_of(std::get<base::SchemeResponse>(route)), "missing Origin header");
}

// The three values come from different places: the web view's label from the request, the window's
// label from the only_main lookup, and the callback from the Bridge-Callback header, parsed from
// text to 11.
TEST(IpcRoute, AReadableCallCarriesItsWebViewAndWindowLabels) {
  auto route = route_ipc_request(greet_request("POST", "main"), only_main, admit);
  ASSERT_TRUE(std::holds_alternative<bridge::AdmittedCall>(route));
  const auto& call = std::get<bridge::AdmittedCall>(route).call();
  EXPECT_EQ(call.command, "greet");
  EXPECT_EQ(call.webview_label, "main");
  EXPECT_EQ(call.window_label, "main-window");
  EXPECT_EQ(call.callback, 11u);
}

// Two things are wrong with this request, and the answer tells which was met first. Had the broken
// body been parsed before the key was compared, the response would be an error about the body
// instead of an unanswered one.
TEST(IpcRoute, AWrongKeyIsReleasedUnansweredBeforeTheBodyIsRead) {
  auto request = greet_request("POST", "main");
  request.body = base::to_bytes("{not json");  // a body that would fail if it were read
  for (auto& [name, value] : request.headers) {
    // As long as the right key, 20 characters, so a comparison of lengths alone cannot tell them
    // apart.
    if (name == "Bridge-Invoke-Key") value = "WrongKeyWrongKeyWron";
  }
  auto route = route_ipc_request(std::move(request), only_main, admit);
  ASSERT_TRUE(std::holds_alternative<base::SchemeResponse>(route));
  EXPECT_TRUE(std::get<base::SchemeResponse>(route).unanswered);
}

// Window and screen coordinates are 100 and 200 apart, so swapping them in the script would show.
// Clicks, modifiers and time keep their defaults; a test that cares sets them afterwards.
MouseButtonEvent button(unsigned number, MouseButtonEvent::Kind kind) {
  MouseButtonEvent event;
  event.button = number;
  event.kind = kind;
  event.x = 10.5;
  event.y = 20;
  event.screen_x = 110.5;
  event.screen_y = 220;
  return event;
}

// 7 and 10 border the range on both sides. An empty optional means that there is no script to run
// for the button.
TEST(MouseButtons, OnlyButtonsEightAndNineAreTheShells) {
  for (unsigned number : {1u, 2u, 3u, 4u, 5u, 7u, 10u}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(history_button_script(button(number, MouseButtonEvent::Kind::Press)));
    EXPECT_FALSE(history_button_script(button(number, MouseButtonEvent::Kind::Release)));
  }
}

// Toolkit button 8 becomes DOM button 3 and 9 becomes 4, the DOM's numbers for back and forward. A
// press yields a mousedown and leaves the history alone; the move comes with the release, guarded
// by proceed so that a page can cancel it.
TEST(MouseButtons, PressesBecomeMouseDownAndReleasesMoveHistoryUnlessCancelled) {
  using Kind = MouseButtonEvent::Kind;
  struct Case {
    unsigned number;
    Kind kind;
    const char* dom_event;
    int dom_button;
    int detail;
    const char* history;  // nullptr: the history stays
  };
  const Case cases[] = {
      {8, Kind::Press, "'mousedown'", 3, 1, nullptr},
      {8, Kind::Press, "'mousedown'", 3, 2, nullptr},
      {9, Kind::Press, "'mousedown'", 4, 3, nullptr},
      {8, Kind::Release, "'mouseup'", 3, 1, "if (proceed) history.back();"},
      {9, Kind::Release, "'mouseup'", 4, 2, "if (proceed) history.forward();"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + c.dom_event + " " + std::to_string(c.detail));
    auto event = button(c.number, c.kind);
    event.clicks = c.detail;
    const auto script = history_button_script(event);
    ASSERT_TRUE(script);
    EXPECT_NE(script->find("new MouseEvent(" + std::string(c.dom_event) + ", init)"), std::string::npos);
    // The trailing comma is part of the search: without it, "button":3 would also match a number
    // such as 31.
    EXPECT_NE(script->find("\"button\":" + std::to_string(c.dom_button) + ","), std::string::npos);
    EXPECT_NE(script->find("\"detail\":" + std::to_string(c.detail) + ","), std::string::npos);
    if (c.history) {
      EXPECT_NE(script->find(c.history), std::string::npos);
    } else {
      // Looks for any use of history, not just back or forward, so a press that moved it in
      // another way would fail too.
      EXPECT_EQ(script->find("history."), std::string::npos);
    }
  }
}

// What GTK delivers for a double and a triple click, and what the counter makes of it.
TEST(MouseButtons, ClickCounterGivesOneCountPerPressAsTheToolkitCounts) {
  using Kind = MouseButtonEvent::Kind;
  // One toolkit event and the count expected for it. An empty count belongs to the DoublePress and
  // TriplePress events, which the toolkit sends in addition to the ordinary press and which must
  // not count a second time. A release repeats the count of its press.
  struct Step {
    unsigned number;
    Kind kind;
    std::uint32_t time;
    double x;
    std::optional<int> clicks;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"double click",
       {{8, Kind::Press, 1000, 10, 1}, {8, Kind::Release, 1050, 10, 1}, {8, Kind::Press, 1200, 10, 2},
        {8, Kind::DoublePress, 1200, 10, std::nullopt}, {8, Kind::Release, 1250, 10, 2}}},
      {"triple click, then a fourth press starts again",
       {{9, Kind::Press, 1000, 10, 1}, {9, Kind::Press, 1300, 10, 2}, {9, Kind::DoublePress, 1300, 10, std::nullopt},
        {9, Kind::Press, 1700, 10, 3}, {9, Kind::TriplePress, 1700, 10, std::nullopt}, {9, Kind::Release, 1750, 10, 3},
        {9, Kind::Press, 1800, 10, 1}}},
      {"too slow", {{8, Kind::Press, 1000, 10, 1}, {8, Kind::Press, 1400, 10, 1}, {8, Kind::Release, 1450, 10, 1}}},
      {"too far", {{8, Kind::Press, 1000, 10, 1}, {8, Kind::Press, 1100, 16, 1}}},
      {"another button", {{8, Kind::Press, 1000, 10, 1}, {9, Kind::Press, 1100, 10, 1}, {9, Kind::Release, 1150, 10, 1}}},
      {"synthesised presses have no time", {{8, Kind::Press, 0, 10, 1}, {8, Kind::Press, 0, 10, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 400 ms and a distance of 5. A second press exactly 400 ms after the first is already too
    // slow, and a move from 10 to 16 is too far. The triple click's third press also comes 400 ms
    // after the second yet counts 3: GDK lets a triple click span twice the double-click time from
    // the first press, here 700 ms against 800.
    ClickCounter counter(400, 5);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      auto event = button(c.steps[i].number, c.steps[i].kind);
      event.time_ms = c.steps[i].time;
      event.x = c.steps[i].x;
      // Counting changes the counter, so each event goes in exactly once and in order; a second
      // call for the same press would disturb the steps after it.
      EXPECT_EQ(counter.count(event), c.steps[i].clicks) << "step " << i;
    }
  }
}

TEST(MouseButtons, TheEventStartsAtThePointerWithItsModifiers) {
  auto event = button(9, MouseButtonEvent::Kind::Press);
  event.ctrl = true;
  event.meta = true;
  const auto script = history_button_script(event);
  ASSERT_TRUE(script);
  // 13 is the length of "const init = ", so start points at the opening brace of the object.
  const auto start = script->find("const init = ") + 13;
  // Cuts out the text between the two markers. The parser accepts strict JSON only, so init has to
  // be written as JSON in the script and be followed directly by the line that declares target.
  const auto init = json::parse(script->substr(start, script->find("; const target") - start));
  // Compares the whole object, so an added or missing field fails as well. The detail of 1 comes
  // from an event whose clicks were never set.
  EXPECT_EQ(init, (json{{"bubbles", true},   {"cancelable", true}, {"button", 4},        {"detail", 1},
                        {"clientX", 10.5},   {"clientY", 20},      {"screenX", 110.5},   {"screenY", 220},
                        {"ctrlKey", true},   {"shiftKey", false},  {"altKey", false},    {"metaKey", true}}));
  // elementFromPoint gives null for a point outside the viewport; the fallback leaves the event
  // with a target to be dispatched on.
  EXPECT_NE(script->find("document.elementFromPoint(init.clientX, init.clientY) || document.documentElement"),
            std::string::npos);
}

// A listener holds the close only if event name, target kind and window label all match. The first
// one has the right event but targets Any, the second targets the window but waits for a resize,
// and neither holds it.
TEST(CloseHold, OnlyAListenerOnThatWindowHoldsTheClose) {
  EventRegistry events;
  const auto name = window_event_name(kCloseRequested);
  EXPECT_EQ(name, "bridge://close-requested");
  EXPECT_FALSE(close_is_held(events, "main"));
  events.listen(name, {EventTarget::Kind::Any, ""}, "main", 1);
  events.listen(window_event_name("resize"), {EventTarget::Kind::Window, "main"}, "main", 2);
  EXPECT_FALSE(close_is_held(events, "main"));
  // listen returns the id that unlisten needs, together with the name, to remove this one
  // listener.
  const auto held = events.listen(name, {EventTarget::Kind::Window, "main"}, "main", 3);
  EXPECT_TRUE(close_is_held(events, "main"));
  EXPECT_FALSE(close_is_held(events, "other"));
  events.unlisten(name, held);
  EXPECT_FALSE(close_is_held(events, "main"));
  // Registered again because the previous listener is gone; without it the check after
  // forget_webview would pass for the wrong reason.
  events.listen(name, {EventTarget::Kind::Window, "main"}, "main", 4);
  events.forget_webview("main");  // the page that held it was replaced
  EXPECT_FALSE(close_is_held(events, "main"));
}

// Of the values tried only 1 means dark. 0, 2, the 3 and the largest 32-bit number all fall back
// to light, so an unexpected value is not an error.
TEST(ColorScheme, OnlyAnExplicitDarkPreferenceIsDark) {
  struct Case {
    std::uint32_t portal;
    const char* theme;
    bool dark;
  };
  const Case cases[] = {{0, "light", false}, {1, "dark", true}, {2, "light", false}, {3, "light", false},
                        {0xFFFFFFFF, "light", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portal);
    const auto scheme = color_scheme_of(c.portal);
    EXPECT_EQ(scheme.theme, c.theme);
    EXPECT_EQ(scheme.prefer_dark, c.dark);
  }
}

TEST(WindowCommands, EachActionReadsAsItsCommand) {
  // Walks the table itself rather than a copy of it, so an action added there is checked here
  // without a change to this test.
  for (const auto& [name, kind] : bridge::kWindowActions) {
    SCOPED_TRACE(std::string(name));
    if (kind == WindowCommand::Kind::SetTitle) continue;  // needs its title, below
    const auto command = read_window_command(kind, json::object());
    ASSERT_TRUE(command);
    EXPECT_EQ(command->kind, kind);
  }
  const auto titled = read_window_command(WindowCommand::Kind::SetTitle, {{"value", "Quendal ERP"}});
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->kind, WindowCommand::Kind::SetTitle);
  EXPECT_EQ(titled->title, "Quendal ERP");
}

// The argument may lack the key, hold a number under it, or not be an object at all. Each of these
// must come back as the same error; indexing a null or an array by key without a check would not.
TEST(WindowCommands, RefusesTitlesThatAreNotText) {
  for (const json& args : {json::object(), json{{"value", 7}}, json(nullptr), json::array({"x"})}) {
    SCOPED_TRACE(args.dump());
    const auto command = read_window_command(WindowCommand::Kind::SetTitle, args);
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error(), "missing title");
  }
}

// The comparison is exact: other case and surrounding spaces are refused, and so are an empty
// value and an unset one. Even "true" is refused once the context is not the first.
TEST(EngineRules, AutomationOnlyForExactlyTrueAndOnlyTheFirstContext) {
  const struct {
    std::optional<std::string_view> value;
    bool first, allowed;
  } cases[] = {
      {"true", true, true},   {"true", false, false}, {"TRUE", true, false}, {"1", true, false},
      {" true", true, false}, {"true ", true, false}, {"", true, false},     {std::nullopt, true, false},
      {"yes", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(automation_allowed(c.value, c.first), c.allowed) << c.value.value_or("(unset)") << " " << c.first;
  }
}

// Refuses navigations to one host and records what it was asked.
class NavigationHook final : public bridge::Plugin {
 public:
  NavigationHook(std::string name, std::string refused) : name_(std::move(name)), refused_(std::move(refused)) {}
  std::string_view name() const override { return name_; }
  bool allows_navigation(const base::Url& url) override {
    // Recorded before the verdict, so a refused address counts as asked too.
    asked.push_back(url.text);
    return url.host != refused_;
  }
  bool handle(std::string_view, bridge::InvokeCall&, const bridge::Responder&) override { return false; }
  std::vector<std::string> asked;

 private:
  std::string name_, refused_;
};

// The counts show who was consulted. A refusal by the first hook leaves the second at 0, a refusal
// by the second needs both at 1, and a text that does not parse goes ahead with both at 0.
TEST(EngineRules, ANavigationGoesAheadUnlessAPluginRefusesAndAnUnparsableUrlWithoutAsking) {
  const struct {
    const char* uri;
    bool allowed;
    std::size_t first_asked, second_asked;
  } cases[] = {
      {"https://erp.example/login", true, 1, 1},
      {"https://first.example/", false, 1, 0},   // the first refusal decides
      {"https://second.example/", false, 1, 1},
      {"not a url", true, 0, 0},
      {"", true, 0, 0},
      {"/relative/path", true, 0, 0},
  };
  for (const auto& c : cases) {
    // New hooks for each address, so that the counts start from zero.
    auto first = std::make_shared<NavigationHook>("first", "first.example");
    auto second = std::make_shared<NavigationHook>("second", "second.example");
    EXPECT_EQ(navigation_allowed(c.uri, {first, second}), c.allowed) << c.uri;
    EXPECT_EQ(first->asked.size(), c.first_asked) << c.uri;
    EXPECT_EQ(second->asked.size(), c.second_asked) << c.uri;
  }
  // With no plugin there is nobody to refuse.
  EXPECT_TRUE(navigation_allowed("https://anywhere.example/", {}));
}

// The result is maximized or resizable. Only a window that is neither starts with a fixed size; a
// fixed-size window that is to start maximised is still created resizable.
TEST(EngineRules, AWindowThatStartsMaximisedIsResizableUntilItIsMaximised) {
  const struct {
    bool maximized, resizable, at_creation;
  } cases[] = {{false, true, true}, {false, false, false}, {true, false, true}, {true, true, true}};
  for (const auto& c : cases) {
    WindowOptions options;
    options.maximized = c.maximized;
    options.resizable = c.resizable;
    EXPECT_EQ(resizable_at_creation(options), c.at_creation) << c.maximized << c.resizable;
  }
}

// Sizes go in as logical pixels and are multiplied by the scale: 640 x 400 at 2 becomes 1280 x
// 800. Mind the argument order, since resize_event takes the scale last and scale_change_event
// takes it first.
TEST(WindowEvents, PayloadsAreInPhysicalPixels) {
  const auto resize = resize_event(640, 400, 2);
  EXPECT_EQ(resize.role, "resize");
  EXPECT_EQ(resize.payload, json({{"width", 1280}, {"height", 800}}));
  const auto scale = scale_change_event(2, 640, 400);
  EXPECT_EQ(scale.role, "scale-change");
  EXPECT_EQ(scale.payload, json({{"scaleFactor", 2}, {"size", {{"width", 1280}, {"height", 800}}}}));
  EXPECT_EQ(focus_event(true).role, "focus");
  EXPECT_EQ(focus_event(false).role, "blur");
  EXPECT_TRUE(focus_event(true).payload.is_null());
}

TEST(WindowEvents, AConfigureReportBecomesAResizeAndAMoveOnlyForWhatChanged) {
  const auto roles = [](const std::vector<WindowEvent>& events) {
    std::vector<std::string> out;
    // dump writes the keys of an object in alphabetical order, which is why height stands before
    // width in the expected texts.
    for (const auto& e : events) out.push_back(e.role + " " + e.payload.dump());
    return out;
  };
  // Shared by all the steps: each report is compared with the one before it. The first meets the
  // default geometry and so yields both events, resize before move; the same report again yields
  // none.
  WindowGeometry last;
  const struct {
    WindowGeometry now;
    std::vector<std::string> events;
  } steps[] = {
      {{10, 20, 1280, 800}, {R"(resize {"height":1600,"width":2560})", R"(move {"x":20,"y":40})"}},
      {{10, 20, 1280, 800}, {}},
      {{10, 20, 1300, 800}, {R"(resize {"height":1600,"width":2600})"}},
      {{11, 20, 1300, 800}, {R"(move {"x":22,"y":40})"}},
  };
  for (const auto& step : steps) EXPECT_EQ(roles(configure_events(last, step.now, 2)), step.events);
  // Shows that configure_events itself stores the new geometry in last, which the comparison of
  // the next report depends on.
  EXPECT_EQ(last.x, 11);
}

// Maximising, minimising and fullscreen report a resize, alone or with other changes; focus,
// tiling and the rest do not.
TEST(WindowEvents, StateChangesOfSizeAreResizes) {
  namespace state = window_state;
  const std::pair<WindowStateFlags, bool> cases[] = {
      {0, false},
      {state::maximized, true},
      {state::minimized, true},
      {state::fullscreen, true},
      {state::focused | state::maximized, true},
      {state::withdrawn, false},
      {state::sticky, false},
      {state::above | state::below, false},
      {state::focused, false},
      {state::tiled | state::left_tiled | state::top_tiled | state::bottom_tiled, false},
      {state::top_resizable | state::right_resizable, false},
  };
  // Only the changed flags are passed, not the new state, so entering and leaving a maximised
  // state are reported alike. One size flag among others is enough.
  for (const auto& [changed, reports] : cases) {
    EXPECT_EQ(state_change_reports_resize(changed), reports) << "changed flags " << changed;
  }
}

// The argument is the number of windows left; the run goes on while there is at least one.
TEST(WindowEvents, TheLastWindowEndsTheRun) {
  EXPECT_TRUE(run_ends(0));
  EXPECT_FALSE(run_ends(1));
  EXPECT_FALSE(run_ends(2));
}

}  // namespace
}  // namespace quendal::shell
