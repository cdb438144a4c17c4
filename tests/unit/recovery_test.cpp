/*
 * Checks what happens after a page load fails or a page process ends, without an engine, a network
 * or real waiting. An engine error is classified into a LoadFault, and RecoveryMachine turns that
 * and other events into an ordered list of actions: show a page, load an address, start or cancel
 * a timer, stop a load or renew a pin. The machine keeps its state between events, so its tests
 * feed whole sequences and compare each answer as words. Times and timer expiries are passed in as
 * data. The page texts and their rendering are tested apart, with short templates and with the
 * embedded one.
 */
#include "shell/recovery.hpp"

#include <gtest/gtest.h>


#include "base/text.hpp"
#include "web/error_page.hpp"

namespace quendal::shell {
namespace {

using std::chrono::seconds;

TEST(RetrySchedule, GrowsThenStaysAtThirtySeconds) {
  RetrySchedule schedule;
  std::vector<long> pauses;
  // Each call to next returns the current pause and moves the schedule on, so the order of calls
  // decides the result.
  for (int i = 0; i < 8; ++i) pauses.push_back(schedule.next().count());
  EXPECT_EQ(pauses, (std::vector<long>{1, 2, 5, 10, 30, 30, 30, 30}));
  schedule.reset();
  EXPECT_EQ(schedule.next(), seconds(1));
  // Asks for a pause by number without touching the schedule; a number far beyond the last step
  // still gives thirty seconds.
  EXPECT_EQ(RetrySchedule::pause_before(1000000), seconds(30));
}

// The limit itself is allowed: an end 29 s after the one before is refused a reload, one after
// exactly 30 s gets it. A refusal does not clear the guard, so with ends at 0, 5 and 10 s the
// third is refused as well.
TEST(CrashLoopGuard, ReloadsUnlessTheLastEndWasWithinThirtySeconds) {
  // An hour past the clock's zero, so the first end does not lie within thirty seconds of a
  // default time point.
  const auto t0 = CrashLoopGuard::Clock::time_point{} + std::chrono::hours(1);
  const struct {
    const char* name;
    std::vector<seconds> ends;  // after t0
    std::vector<bool> reloads;
  } cases[] = {
      {"one end", {seconds(0)}, {true}},
      {"two ends 29 s apart", {seconds(0), seconds(29)}, {true, false}},
      {"two ends 30 s apart", {seconds(0), seconds(30)}, {true, true}},
      {"third end soon after the loop stopped", {seconds(0), seconds(5), seconds(10)}, {true, false, false}},
      {"ends far apart", {seconds(0), seconds(60), seconds(120)}, {true, true, true}},
  };
  for (const auto& c : cases) {
    CrashLoopGuard guard;
    std::vector<bool> got;
    for (const auto end : c.ends) got.push_back(guard.should_reload(t0 + end));
    EXPECT_EQ(got, c.reloads) << c.name;
  }
  // Without the reset, the end one second later would be refused, as it falls well inside the
  // thirty seconds.
  CrashLoopGuard guard;
  EXPECT_TRUE(guard.should_reload(t0));
  guard.reset();
  EXPECT_TRUE(guard.should_reload(t0 + seconds(1)));
}

// The expected titles and actions are exact, while the detail only has to name the host. Of these
// faults only the crash is not retried by itself; its action is "Reload" instead of "Try again".
TEST(ErrorPageText, PlainWordsPerKindNamingTheHostAndNoBypass) {
  const struct {
    LoadFault fault;
    const char* kind;
    const char* title;
    const char* action;
    bool retries;
  } cases[] = {
      {LoadFault::Unreachable, "unreachable", "The ERP server cannot be reached", "Try again", true},
      {LoadFault::NameNotFound, "name-not-found", "The ERP server's name was not found", "Try again", true},
      {LoadFault::TimedOut, "timed-out", "The ERP server is not answering", "Try again", true},
      {LoadFault::Interrupted, "interrupted", "The connection was interrupted", "Try again", true},
      {LoadFault::UntrustedCertificate, "certificate", "The ERP server could not be verified", "Try again", true},
      {LoadFault::Other, "other", "The page could not be loaded", "Try again", true},
      {LoadFault::Crashed, "crashed", "The page stopped working", "Reload", false},
  };
  for (const auto& c : cases) {
    const auto text = error_page_text(c.fault, "erp.example:8443");
    EXPECT_EQ(text.kind, c.kind);
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.action, c.action);
    EXPECT_NE(text.detail.find("erp.example:8443"), std::string::npos) << c.kind;
    EXPECT_EQ(retries_by_itself(c.fault), c.retries) << c.kind;
    // The note is present exactly when the page will retry by itself, so a new fault needs its
    // text and its retry rule changed together.
    EXPECT_EQ(text.note.empty(), !c.retries) << c.kind;
    // Spaces between the parts keep the end of one from joining the start of the next. The search
    // below finds parts of words too, so a harmless "continued" or "accepted" in a new text would
    // also fail.
    const std::string words = base::ascii_lowercase(text.title + " " + text.detail + " " + text.action + " " + text.note);
    for (const auto* bypass : {"anyway", "proceed", "accept", "continue", "ignore"}) {
      EXPECT_EQ(words.find(bypass), std::string::npos) << c.kind << " offers " << bypass;
    }
  }
  // The engine's own message never reaches the page, not even for a fault without words of its
  // own: the page says plainly what happened, the message goes to standard error.
  EXPECT_EQ(error_page_text(LoadFault::Other, "h").detail, "The page from h could not be loaded.");
  // With no host to name, the sentence falls back to "the server" and leaves no gap.
  EXPECT_NE(error_page_text(LoadFault::Unreachable, "").detail.find("the server"), std::string::npos);
}

// These two faults must lead to no error page. A cancelled load must not start a retry either, or
// a load the user stopped would come back.
TEST(ErrorPageText, CancelledLoadsAndPolicyDecisionsAreNotFailures) {
  EXPECT_FALSE(is_failure(LoadFault::Cancelled));
  EXPECT_FALSE(is_failure(LoadFault::PolicyDecision));
  EXPECT_FALSE(retries_by_itself(LoadFault::Cancelled));
  EXPECT_TRUE(is_failure(LoadFault::Unreachable));
  EXPECT_TRUE(is_failure(LoadFault::Crashed));
}

// A code has meaning only within its domain: 302 is a cancel for WebKitNetworkError but Other with
// an empty domain, and 0 is NameNotFound for the resolver but Other for g-io-error-quark. A known
// domain with a code that has no fault of its own gives Other too, as 399 does.
TEST(ClassifyLoadError, EachDomainAndCodeGivesItsFault) {
  const struct {
    const char* domain;
    int code;
    LoadFault fault;
  } cases[] = {
      {"WebKitNetworkError", 302, LoadFault::Cancelled},
      {"WebKitNetworkError", 399, LoadFault::Other},  // the engine's network failures other than a cancel
      {"g-io-error-quark", 19, LoadFault::Interrupted},  // the network process died under the load
      {"WebKitErrorDomain", 300, LoadFault::Interrupted},
      {"WebKitErrorDomain", 301, LoadFault::Other},
      {"WebKitPolicyError", 102, LoadFault::PolicyDecision},
      {"WebKitPluginError", 204, LoadFault::PolicyDecision},
      {"WebKitDownloadError", 499, LoadFault::PolicyDecision},
      {"g-resolver-error-quark", 0, LoadFault::NameNotFound},
      {"g-resolver-error-quark", 2, LoadFault::NameNotFound},
      {"g-io-error-quark", 28, LoadFault::NameNotFound},
      {"g-io-error-quark", 24, LoadFault::TimedOut},
      {"g-io-error-quark", 39, LoadFault::Unreachable},
      {"g-io-error-quark", 37, LoadFault::Unreachable},
      {"g-io-error-quark", 38, LoadFault::Unreachable},
      {"g-io-error-quark", 44, LoadFault::Unreachable},
      {"g-io-error-quark", 45, LoadFault::Unreachable},
      {"g-io-error-quark", 0, LoadFault::Other},
      {"g-tls-error-quark", 3, LoadFault::Other},
      {"", 302, LoadFault::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_load_error(c.domain, c.code), c.fault) << c.domain << " " << c.code;
  }
}

TEST(RenderErrorPage, EscapesEveryValueAndKeepsUnknownFields) {
  // The values are assigned by position, so a new field in the middle of ErrorPageText would shift
  // those after it without an error from the compiler, as they are all text.
  const ErrorPageText text{"unreachable", "T<i>", "D&\"'", "Try again", "", "", ""};
  // An empty known field and an unknown one differ: {{note}} vanishes, {{other}} is copied as it
  // stands. The lone "{{" at the end has no closing braces and must be copied too, not searched
  // for past the end of the text.
  const auto page = render_error_page(
      "<h1>{{title}}</h1><p>{{detail}}</p><b>{{host}}</b><a data-url=\"{{url}}\">{{action}}</a>{{note}}{{other}}{{",
      text, "h<", "https://h/\"><script>x</script>");
  // The address sits inside a double-quoted attribute, so its quote has to become &quot;, or the
  // script element after it would leave the attribute. The ampersand of "D&" is escaped once and
  // the entities added by the escaping are not escaped again.
  EXPECT_EQ(page,
            "<h1>T&lt;i&gt;</h1><p>D&amp;&quot;&#39;</p><b>h&lt;</b>"
            "<a data-url=\"https://h/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">Try again</a>{{other}}{{");
}

TEST(RenderErrorPage, TheEmbeddedPageHasEveryFieldFilled) {
  // An empty template contains no "{{" either and would pass the next check, so it is ruled out
  // first.
  ASSERT_FALSE(web::error_page_template().empty());
  const auto text = error_page_text(LoadFault::Unreachable, "erp.example");
  const auto page = render_error_page(web::error_page_template(), text, "erp.example", "https://erp.example/login");
  // Unknown fields are left in place by the renderer, so any remaining "{{" means the template
  // uses a name the renderer does not fill.
  EXPECT_EQ(page.find("{{"), std::string::npos);
  EXPECT_NE(page.find(">Try again</button>"), std::string::npos);
  EXPECT_NE(page.find("data-url=\"https://erp.example/login\""), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);
}

}  // namespace
}  // namespace quendal::shell

namespace quendal::shell {
namespace {

using namespace std::chrono_literals;

// The start page given to the machines below. kHome has the same scheme, host and port and so
// counts as the ERP; kLocal and kOther do not.
constexpr const char* kLogin = "https://erp.example:8443/login";
constexpr const char* kHome = "https://erp.example:8443/home";
constexpr const char* kLocal = "quendal://localhost/index.html";
constexpr const char* kOther = "https://erp-login.evil.example/";

// One line per action, so that a transition reads as a list of words.
std::string describe(const RecoveryAction& action) {
  // Every timer but Retry is called "response", so a third kind of timer would need its own name
  // here.
  const auto timer_name = [](RecoveryTimer timer) { return timer == RecoveryTimer::Retry ? "retry" : "response"; };
  return std::visit(
      [&](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        // One branch for each action type. A new type in the variant needs a branch as well,
        // because the lambda would otherwise reach its end without returning a string.
        if constexpr (std::is_same_v<A, ShowErrorPage>) return "page " + a.html + " at " + a.url;
        if constexpr (std::is_same_v<A, LoadUrl>) return "load " + a.url;
        // The count is in milliseconds: the thirty-second wait reads "start response 30000", the
        // first retry "start retry 1000".
        if constexpr (std::is_same_v<A, StartTimer>) return std::string("start ") + timer_name(a.timer) + " " + std::to_string(a.after.count());
        if constexpr (std::is_same_v<A, CancelTimer>) return std::string("cancel ") + timer_name(a.timer);
        if constexpr (std::is_same_v<A, RenewPin>) return "renew " + a.host;
        if constexpr (std::is_same_v<A, StopLoad>) return "stop";
      },
      action);
}

// One event and the complete list of actions it must cause, in order. An empty list demands that
// the machine does nothing.
struct Step {
  RecoveryEvent event;
  std::vector<std::string> actions;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  // With a pin, a TLS failure on exactly the pinned host with the pinned certificate renews the
  // pin and loads again, once. A second failure in the same attempt shows the certificate page,
  // and the next scheduled retry may renew again. The name is compared with the address's host, so
  // "erp.example.evil.example" or a query containing "erp.example" does not match. Cases with
  // false give the machine no pinned host, and then even a matching certificate leads straight to
  // the page.
  bool pinned = true;
};

// The time of each process end is part of its event. A crash at t0 reloads, one at t0 + 10 s shows
// the crash page. If the user then loads a page that commits, the guard starts over: the end at t0
// + 20 s reloads although it is only ten seconds later, and the one at t0 + 25 s does not. An end
// by the program is not counted, and an end without an address has nothing to reload.
const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

// Our page for the ERP's login, as the short test template renders it.
std::string erp_page(const char* kind, const char* url = kLogin) { return std::string("page ") + kind + " back= at " + url; }
// The back address is the ERP's start page, while url stays the address that failed. An ERP page
// has an empty back.
std::string other_page(const char* kind, const char* url = kOther) {
  return std::string("page ") + kind + " back=" + kLogin + " at " + url;
}

// A failed ERP login whose page has committed, with its first retry armed.
std::vector<Step> failed_login() {
  // The error page loads under the address that failed, so its LoadStarted looks like a real one.
  // The machine takes the next start of that same address after ShowErrorPage as its own and
  // starts no response wait for it. Once that page has committed, another start of the same
  // address is a real load, and a start of a different address is the user's even before the page
  // has begun.
  return {{LoadStarted{kLogin}, {"start response 30000"}},
          {LoadFailed{LoadFault::Unreachable, kLogin},
           {"cancel response", erp_page("unreachable"), "start retry 1000"}},
          {LoadStarted{kLogin}, {}},  // our page's own load
          {LoadCommitted{kLogin}, {}}};
}

// Works on its own copy of the first steps, so a case can extend a common beginning without
// changing it.
std::vector<Step> then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// The response wait covers loads from a server and ends with a response, a commit or a failure; a
// redirect starts it afresh. When it runs out the machine only asks for a stop. The page follows
// when the engine reports the load as cancelled, and that one cancel is shown as timed out. No
// "cancel response" comes then, as the timer has already fired. A cancel without such a stop just
// ends the wait and shows nothing.
TEST(RecoveryMachine, Transitions) {
  // Retries are armed only for the ERP's own origin. The pause grows from 1000 to 2000 ms with the
  // next failure, also when the user pressed "Try again", and falls back to 1000 only after a page
  // from the server has committed. A returning network uses up the armed retry: it cancels the
  // timer and loads at once. A retry timer that still fires after its cancel finds nothing armed
  // and is ignored, which is why many cases end with a TimerDue that must do nothing.
  const Case cases[] = {
      {"a refused ERP page retries on the schedule and at once when the network is back",
       then(failed_login(),
            {{TimerDue{RecoveryTimer::Retry}, {"load " + std::string(kLogin)}},
             {LoadStarted{kLogin}, {"start response 30000"}},
             {LoadFailed{LoadFault::Unreachable, kLogin}, {"cancel response", erp_page("unreachable"), "start retry 2000"}},
             {LoadStarted{kLogin}, {}},
             {LoadCommitted{kLogin}, {}},
             {NetworkChanged{false}, {}},
             {NetworkChanged{true}, {"cancel retry", "load " + std::string(kLogin)}},
             {TimerDue{RecoveryTimer::Retry}, {}}})},
      {"a page of the server's own resets the schedule",
       then(failed_login(),
            {{TimerDue{RecoveryTimer::Retry}, {"load " + std::string(kLogin)}},
             {LoadStarted{kLogin}, {"start response 30000"}},
             {ResponseStarted{}, {"cancel response"}},
             {LoadCommitted{kLogin}, {}},
             {LoadStarted{kHome}, {"start response 30000"}},
             {LoadFailed{LoadFault::Unreachable, kHome}, {"cancel response", erp_page("unreachable", kHome), "start retry 1000"}}})},
      {"the user going to a local page from our page disarms the retry",
       then(failed_login(),
            {{LoadStarted{kLocal}, {"cancel retry"}},
             {LoadCommitted{kLocal}, {}},
             {NetworkChanged{true}, {}},
             {TimerDue{RecoveryTimer::Retry}, {}}})},
      {"the user going back in history from our page disarms the retry",
       then(failed_login(),
            {{LoadStarted{kHome}, {"cancel retry", "start response 30000"}},
             {LoadCommitted{kHome}, {"cancel response"}},
             {NetworkChanged{true}, {}},
             {TimerDue{RecoveryTimer::Retry}, {}}})},
      {"the user's own Try again keeps the schedule going",
       then(failed_login(),
            {{LoadStarted{kLogin}, {"cancel retry", "start response 30000"}},
             {LoadFailed{LoadFault::Unreachable, kLogin}, {"cancel response", erp_page("unreachable"), "start retry 2000"}}})},
      {"the pinned certificate on the pinned host is allowed again once per load",
       {{LoadStarted{kLogin}, {"start response 30000"}},
        {TlsFailed{kLogin, true}, {"cancel response", "renew erp.example", "load " + std::string(kLogin)}},
        {LoadStarted{kLogin}, {"start response 30000"}},
        {TlsFailed{kLogin, true}, {"cancel response", erp_page("certificate"), "start retry 1000"}},
        {LoadStarted{kLogin}, {}},
        {LoadCommitted{kLogin}, {}},
        {TimerDue{RecoveryTimer::Retry}, {"load " + std::string(kLogin)}},
        {LoadStarted{kLogin}, {"start response 30000"}},
        {TlsFailed{kLogin, true}, {"cancel response", "renew erp.example", "load " + std::string(kLogin)}}}},
      {"another certificate on the pinned host is never allowed",
       {{LoadStarted{kLogin}, {"start response 30000"}},
        {TlsFailed{kLogin, false}, {"cancel response", erp_page("certificate"), "start retry 1000"}},
        {LoadStarted{kLogin}, {}},
        {LoadCommitted{kLogin}, {}},
        {TimerDue{RecoveryTimer::Retry}, {"load " + std::string(kLogin)}},
        {LoadStarted{kLogin}, {"start response 30000"}},
        {TlsFailed{kLogin, false}, {"cancel response", erp_page("certificate"), "start retry 2000"}}}},
      {"the pinned certificate under another name is never allowed",
       {{LoadStarted{"https://localhost:8443/home"}, {"start response 30000"}},
        {TlsFailed{"https://localhost:8443/home", true},
         {"cancel response", other_page("certificate", "https://localhost:8443/home")}},
        {TlsFailed{"https://erp.example.evil.example/", true},
         {other_page("certificate", "https://erp.example.evil.example/")}},
        {TlsFailed{"https://evil.example/?erp.example", true}, {other_page("certificate", "https://evil.example/?erp.example")}}}},
      {"without a pinned certificate nothing is allowed again",
       {{TlsFailed{kLogin, true}, {erp_page("certificate"), "start retry 1000"}}},
       false},
      {"a server that never answers is stopped, then shown as not answering and retried",
       {{LoadStarted{kLogin}, {"start response 30000"}},
        {TimerDue{RecoveryTimer::Response}, {"stop"}},
        {LoadFailed{LoadFault::Cancelled, kLogin}, {erp_page("timed-out"), "start retry 1000"}},
        {LoadStarted{kLogin}, {}},
        {LoadCommitted{kLogin}, {}},
        {TimerDue{RecoveryTimer::Retry}, {"load " + std::string(kLogin)}},
        {LoadStarted{kLogin}, {"start response 30000"}},
        {TimerDue{RecoveryTimer::Response}, {"stop"}},
        {LoadFailed{LoadFault::Cancelled, kLogin}, {erp_page("timed-out"), "start retry 2000"}}}},
      {"an answer that has started is not cut",
       {{LoadStarted{kLogin}, {"start response 30000"}},
        {ResponseStarted{}, {"cancel response"}},
        {TimerDue{RecoveryTimer::Response}, {}},
        {LoadCommitted{kLogin}, {}}}},
      {"a committed page ends the wait even without a response decision",
       {{LoadStarted{kLogin}, {"start response 30000"}}, {LoadCommitted{kLogin}, {"cancel response"}}}},
      {"a redirect waits afresh for the new request's answer",
       {{LoadStarted{kLogin}, {"start response 30000"}},
        {LoadRedirected{kHome}, {"cancel response", "start response 30000"}},
        {TimerDue{RecoveryTimer::Response}, {"stop"}},
        {LoadFailed{LoadFault::Cancelled, kHome}, {erp_page("timed-out", kHome), "start retry 1000"}}}},
      {"local pages and documents of no server have no wait",
       {{LoadStarted{kLocal}, {}}, {LoadStarted{"about:blank"}, {}}, {LoadStarted{"data:text/html,x"}, {}}}},
      {"another host's page says so, leads back to the ERP and is not retried",
       {{LoadStarted{kOther}, {"start response 30000"}},
        {LoadFailed{LoadFault::NameNotFound, kOther}, {"cancel response", other_page("name-not-found")}},
        {LoadStarted{kOther}, {}},
        {LoadCommitted{kOther}, {}},
        {NetworkChanged{true}, {}},
        {TimerDue{RecoveryTimer::Retry}, {}}}},
      {"another host that never answers is not retried",
       {{LoadStarted{kOther}, {"start response 30000"}},
        {TimerDue{RecoveryTimer::Response}, {"stop"}},
        {LoadFailed{LoadFault::Cancelled, kOther}, {other_page("timed-out")}}}},
      {"the ERP on another port is another host",
       {{LoadFailed{LoadFault::Unreachable, "https://erp.example:9443/login"},
         {other_page("unreachable", "https://erp.example:9443/login")}},
        {LoadFailed{LoadFault::Unreachable, "http://erp.example:8443/login"},
         {other_page("unreachable", "http://erp.example:8443/login")}}}},
      {"going from a failed ERP page to another failing host retries nothing",
       then(failed_login(),
            {{LoadStarted{kOther}, {"cancel retry", "start response 30000"}},
             {LoadFailed{LoadFault::Unreachable, kOther}, {"cancel response", other_page("unreachable")}},
             {LoadStarted{kOther}, {}},
             {LoadCommitted{kOther}, {}},
             {NetworkChanged{true}, {}}})},
      {"a page process that ends is reloaded, unless it ends again within 30 s",
       {{WebProcessEnded{ProcessEnd::ByProgram, kHome, t0}, {}},
        {WebProcessEnded{ProcessEnd::Crashed, kHome, t0}, {"load " + std::string(kHome)}},
        {WebProcessEnded{ProcessEnd::ExceededMemory, kHome, t0 + 10s}, {erp_page("crashed", kHome)}},
        {WebProcessEnded{ProcessEnd::Crashed, "", t0 + 100s}, {}}}},
      {"the user's load after the crash page counts the next end as the first",
       {{WebProcessEnded{ProcessEnd::Crashed, kHome, t0}, {"load " + std::string(kHome)}},
        {WebProcessEnded{ProcessEnd::Crashed, kHome, t0 + 10s}, {erp_page("crashed", kHome)}},
        {LoadStarted{kHome}, {}},  // our page's own load
        {LoadCommitted{kHome}, {}},
        {LoadStarted{kHome}, {"start response 30000"}},  // the user's "Reload"
        {LoadCommitted{kHome}, {"cancel response"}},
        {WebProcessEnded{ProcessEnd::Crashed, kHome, t0 + 20s}, {"load " + std::string(kHome)}},
        {WebProcessEnded{ProcessEnd::Crashed, kHome, t0 + 25s}, {erp_page("crashed", kHome)}}}},
      {"cancelled loads and the engine's policy decisions keep the engine's handling",
       {{LoadStarted{kLogin}, {"start response 30000"}},
        {LoadFailed{LoadFault::Cancelled, kLogin}, {"cancel response"}},
        {LoadFailed{LoadFault::PolicyDecision, kLogin}, {}}}},
      {"a load of the user's that comes before our page has started is the user's",
       {{LoadFailed{LoadFault::Unreachable, kLogin}, {erp_page("unreachable"), "start retry 1000"}},
        {LoadStarted{kHome}, {"cancel retry", "start response 30000"}},
        {LoadCommitted{kHome}, {"cancel response"}},
        {LoadStarted{kLogin}, {"start response 30000"}},
        {TimerDue{RecoveryTimer::Retry}, {}}}},
      {"the user leaving while our page loads is the user's load",
       {{LoadFailed{LoadFault::Unreachable, kLogin}, {erp_page("unreachable"), "start retry 1000"}},
        {LoadFailed{LoadFault::Cancelled, kLogin}, {}},  // our page's load, replaced
        {LoadStarted{kLocal}, {"cancel retry"}},
        {TimerDue{RecoveryTimer::Retry}, {}}}},
  };
  for (const auto& c : cases) {
    // A new machine for each case, since the steps build on the state left by those before. The
    // template prints just the kind and the back address; the failed address comes from the action
    // itself.
    RecoveryMachine machine({kLogin, c.pinned ? "erp.example" : "", "{{kind}} back={{back_url}}"});
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      std::vector<std::string> got;
      // The whole list is compared, so an extra action or a changed order fails as well. The loop
      // goes on after a mismatch, and later steps of that case may then fail as a consequence; the
      // first one reported is the one to look at.
      for (const auto& action : machine.handle(c.steps[i].event)) got.push_back(describe(action));
      EXPECT_EQ(got, c.steps[i].actions) << c.name << ", step " << i + 1;
    }
  }
}

TEST(RecoveryMachine, TheResponseWaitIsThirtySecondsUnlessATestShortensIt) {
  EXPECT_EQ(kResponseTimeout, 30s);
  RecoveryMachine machine({kLogin, "", ""});
  // Has to come before the load starts, because the length of the wait is put into the StartTimer
  // action at that moment.
  machine.set_response_timeout(250ms);
  const auto actions = machine.handle(LoadStarted{kLogin});
  // Stops the test before actions[0] is read from an empty list.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(describe(actions[0]), "start response 250");
}

// Scheme, host and port must all match those of the start page; path, query and fragment do not
// matter, and the host is compared without regard to case.
TEST(RecoveryMachine, ErpAddressesAreTheStartPagesOrigin) {
  const RecoveryMachine machine({kLogin, "", ""});
  for (const auto* url : {kLogin, kHome, "https://erp.example:8443/", "https://ERP.example:8443/x?y#z"}) {
    EXPECT_TRUE(machine.is_erp_address(base::Url::parse(url))) << url;
  }
  // The first address has no port and so means 443, not 8443; the second differs only in its
  // scheme. Text that is no usable address must give false as well.
  for (const auto* url : {"https://erp.example/login", "http://erp.example:8443/login", kOther, kLocal, "about:blank",
                          "", "not a url", "https://erp.example:8443.evil.example/"}) {
    EXPECT_FALSE(machine.is_erp_address(base::Url::parse(url))) << url;
  }
  // Without a start page there is no ERP origin, so no address may match, not even the one used as
  // the start page elsewhere.
  EXPECT_FALSE(RecoveryMachine({"", "", ""}).is_erp_address(base::Url::parse(kLogin)));
}

// Every fault that leads to a page is checked with the same host in both wordings, so the kind
// must agree while title, detail and way back differ. A new fault has to be added to this list by
// hand.
TEST(ErrorPageText, AnotherHostsPageSaysThisPageNamesTheHostAndLeadsBack) {
  for (const auto fault : {LoadFault::Unreachable, LoadFault::NameNotFound, LoadFault::TimedOut, LoadFault::Interrupted,
                           LoadFault::UntrustedCertificate, LoadFault::Other, LoadFault::Crashed}) {
    const auto text = other_host_page_text(fault, "erp-login.evil.example", kLogin);
    const auto erp = error_page_text(fault, "erp-login.evil.example");
    EXPECT_EQ(text.kind, erp.kind);
    EXPECT_EQ(text.title.rfind("This page", 0), 0u) << text.title;
    EXPECT_NE(text.detail.find("erp-login.evil.example"), std::string::npos) << text.kind;
    EXPECT_NE(text.detail.find("not part of the ERP"), std::string::npos) << text.kind;
    const std::string words = text.title + " " + text.detail + " " + text.note;
    // Looks for the two words together, because the detail has to contain "the ERP" in "not part
    // of the ERP". The back label is left out of the searched text.
    EXPECT_EQ(words.find("ERP server"), std::string::npos) << text.kind;
    // Empty even for faults that retries_by_itself accepts: the retry depends on the host as well,
    // and another host's page is never retried, so it must not announce one.
    EXPECT_TRUE(text.note.empty()) << text.kind;
    EXPECT_EQ(text.back, "Back to the ERP");
    EXPECT_EQ(text.back_url, kLogin);
    // The other direction: an ERP error page offers no way back, as it already stands for the ERP.
    EXPECT_TRUE(erp.back.empty() && erp.back_url.empty()) << erp.kind;
  }
  EXPECT_EQ(other_host_page_text(LoadFault::Unreachable, "h", kLogin).title, "This page cannot be reached");
  EXPECT_NE(other_host_page_text(LoadFault::UntrustedCertificate, "h", kLogin).detail.find("could not be verified"),
            std::string::npos);
  EXPECT_NE(error_page_text(LoadFault::UntrustedCertificate, "h").title.find("could not be verified"),
            std::string::npos);
  EXPECT_EQ(error_page_text(LoadFault::TimedOut, "h").title, "The ERP server is not answering");
}

// Both buttons are in the embedded template for either kind of page; the values filled in decide
// whether the second one shows.
TEST(RenderErrorPage, TheEmbeddedPageLeadsBackToTheErpOnlyFromAnotherHost) {
  const std::string source(web::error_page_template());
  const auto other = render_error_page(source, other_host_page_text(LoadFault::Unreachable, "evil.example", kLogin),
                                       "evil.example", kOther);
  EXPECT_EQ(other.find("{{"), std::string::npos);
  EXPECT_NE(other.find(">Back to the ERP</button>"), std::string::npos);
  // The failed address here is kOther, so a data-url holding kLogin can only come from the back
  // button.
  EXPECT_NE(other.find(std::string("data-url=\"") + kLogin + "\""), std::string::npos);
  const auto erp = render_error_page(source, error_page_text(LoadFault::Unreachable, "erp.example"),
                                     "erp.example", kLogin);
  // On an ERP page the back button stays in the markup with an empty data-url, and the style rule
  // checked below hides it. Either check alone would not show that the button is invisible. The
  // search covers attribute order and spacing, so reformatting that button in the template means
  // changing this text too.
  EXPECT_NE(erp.find("id=\"recovery-back\" type=\"button\" onclick=\"location.replace(this.dataset.url)\" data-url=\"\""),
            std::string::npos);
  EXPECT_NE(erp.find("button[data-url=\"\"] { display: none; }"), std::string::npos);
}

}  // namespace
}  // namespace quendal::shell
