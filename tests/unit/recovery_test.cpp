/*
 * Drives the retry, crash and page-load recovery logic with hand-made events and times.
 * RetryBackoff and CrashLoopGuard are checked by themselves first; then RecoveryMachine is fed one
 * event at a time, and the actions that handle returns, or the state it is left in, are compared
 * with a table. Small helpers build the common stretches of a flow as lists of steps, and describe
 * turns each action into a short text. The steps of a case share one machine, so each result
 * depends on the steps before it. The transition table waits for nothing in real time: its clock
 * is a variable and its random draw is fixed at one half.
 */
#include "shell/recovery.hpp"

#include <gtest/gtest.h>


#include "base/text.hpp"
#include "web/error_page.hpp"

namespace quendal::shell {
namespace {

using std::chrono::seconds;
using namespace std::chrono_literals;

// The ceiling starts at 2 s and doubles with each attempt: attempt 4 gives 32 s, attempt 5 would
// give 64 s and is held at 60 s.
TEST(RetryBackoff, FullJitterUnderADoublingCeilingCappedAtAMinute) {
  std::vector<long> ceilings;
  for (unsigned attempt = 0; attempt < 8; ++attempt) ceilings.push_back(RetryBackoff::ceiling(attempt).count());
  EXPECT_EQ(ceilings, (std::vector<long>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  // Two seconds doubled a million times fits no integer, so a huge attempt number has to end at
  // the cap instead of overflowing.
  EXPECT_EQ(RetryBackoff::ceiling(1000000), RetryBackoff::kCap);
  // Each wait is the draw's share of its ceiling: anywhere from none to all of it.
  RetryBackoff backoff;
  EXPECT_EQ(backoff.next(0.0), 0ms);
  // Each call moves on by one attempt, even one that gave no wait. This is attempt 1, so half of
  // 4000 ms; the next calls have ceilings of 8000 and 16000 ms.
  EXPECT_EQ(backoff.next(0.5), 2000ms);
  EXPECT_EQ(backoff.next(1.0), 8000ms);
  EXPECT_EQ(backoff.next(2.0), 16000ms);  // a draw out of range is held to the ceiling
  backoff.reset();
  // After the reset the count is back at attempt 0, and a quarter of 2000 ms is 500 ms.
  EXPECT_EQ(backoff.next(0.25), 500ms);
}

// Each call both reports an end and asks whether to reload, so the answer depends on the calls
// before it. The limit itself is outside the loop: 29 s apart is refused, exactly 30 s reloads.
TEST(CrashLoopGuard, ReloadsUnlessTheLastEndWasWithinThirtySeconds) {
  // An hour past the clock's zero, so that none of the times used here is a default time point.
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
    // A new guard for each row, since an end remembered from the row before would change the first
    // answer.
    CrashLoopGuard guard;
    std::vector<bool> got;
    for (const auto end : c.ends) got.push_back(guard.should_reload(t0 + end));
    EXPECT_EQ(got, c.reloads) << c.name;
  }
  CrashLoopGuard guard;
  EXPECT_TRUE(guard.should_reload(t0));
  guard.reset();
  // One second after an end would be refused as a loop; the reset forgets that end, so this one
  // counts as the first.
  EXPECT_TRUE(guard.should_reload(t0 + seconds(1)));
}

}  // namespace
}  // namespace quendal::shell

namespace quendal::shell {
namespace {

using namespace std::chrono_literals;

// Also the start page of the machines below, so its scheme, host and port decide which addresses
// are the ERP's. kHome and kPost share all three; kLocal and kOther do not.
constexpr const char* kLogin = "https://erp.example:8443/login";
constexpr const char* kHome = "https://erp.example:8443/home";
constexpr const char* kPost = "https://erp.example:8443/invoices";
// A page with no server behind it: its load starts neither the waiting nor the response timer.
constexpr const char* kLocal = "quendal://localhost/index.html";
constexpr const char* kOther = "https://erp-login.evil.example/";

// One line per action, so that a transition reads as a list of words.
std::string describe(const RecoveryAction& action) {
  // The switch has no default, so a compiler that warns about unhandled enumerators points here
  // when a timer is added.
  const auto timer_name = [](RecoveryTimer timer) -> std::string {
    switch (timer) {
      case RecoveryTimer::Retry: return "retry";
      case RecoveryTimer::Response: return "response";
      case RecoveryTimer::Waiting: return "waiting";
    }
    return "?";
  };
  return std::visit(
      [&](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        // The html is the whole rendered page. With the short template of the transition test, a
        // refused login becomes "page unreachable back= at " and the address.
        if constexpr (std::is_same_v<A, ShowErrorPage>) return "page " + a.html + " at " + a.url;
        if constexpr (std::is_same_v<A, LoadUrl>) return "load " + a.url;
        // The number is in milliseconds: "start retry 1000" is a wait of one second.
        if constexpr (std::is_same_v<A, StartTimer>) return "start " + timer_name(a.timer) + " " + std::to_string(a.after.count());
        if constexpr (std::is_same_v<A, CancelTimer>) return "cancel " + timer_name(a.timer);
        if constexpr (std::is_same_v<A, RenewPin>) return "renew " + a.host;
        if constexpr (std::is_same_v<A, StopLoad>) return "stop";
        if constexpr (std::is_same_v<A, ShowWaiting>) return "bar " + a.text;
        if constexpr (std::is_same_v<A, HideWaiting>) return "hide bar";
        // An action type not named above comes out as "?", which no expected list contains, so it
        // shows up as a failing step.
        return "?";
      },
      action);
}

// An event, after the clock has moved on by `later`, and the actions it gives.
struct Step {
  RecoveryEvent event;
  // Compared as a whole, so the order counts and so does what is absent: an empty list demands
  // that the event cause nothing.
  std::vector<std::string> actions;
  // Added to the clock before the event is handled; steps that leave it out happen at the same
  // instant. Moving the clock fires no timer. A timer comes due only when a step sends TimerDue,
  // which also lets a step send one that was cancelled and check that it is ignored.
  std::chrono::milliseconds later{0};
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  // True names erp.example as the pinned host. A TLS failure there with the pinned certificate
  // then renews the pin and loads again, but a second one in the same load shows the certificate
  // page, which keeps the two from looping. False leaves the host empty, and the same failure goes
  // straight to the certificate page.
  bool pinned = true;
};

// Start of the transition table's clock, and the base of the times that WebProcessEnded carries
// itself. A crash at t0 reloads and one at t0 + 10s shows the crash page. If the user then loads a
// page, the crash at t0 + 20s counts as a first one and reloads again.
const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

// Our page for the ERP's login, as the short test template renders it.
std::string erp_page(const char* kind, const char* url = kLogin) { return std::string("page ") + kind + " back= at " + url; }
// A page for an address outside the ERP carries the login address as its way back, where erp_page
// leaves that field empty.
std::string other_page(const char* kind, const char* url = kOther) {
  return std::string("page ") + kind + " back=" + kLogin + " at " + url;
}
// The page for a form whose answer was lost. It names the login as the way back although the
// address is the ERP's own. No step that expects it arms a retry, since sending a form again could
// carry out its work twice.
std::string form_page(const char* url = kPost) { return std::string("page form back=") + kLogin + " at " + url; }
std::string load(const char* url) { return std::string("load ") + url; }

// What a GET of a server's page starts, and what its end stops.
const std::vector<std::string> kWaits{"start waiting 10000", "start response 300000"};
// The lists are compared in order, so the response timer has to be cancelled before the waiting
// timer. A form never started the response timer, and its steps expect "cancel waiting" alone.
const std::vector<std::string> kEndOfWaits{"cancel response", "cancel waiting"};
// Takes the first list by value, so that appending to kWaits or kEndOfWaits leaves the shared
// constants as they are.
std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// A failed ERP login whose page has committed, with its first retry armed (the draws are all
// one half: each wait is half its ceiling).
std::vector<Step> failed_login() {
  // The error page loads under the address that failed, so the last two steps carry kLogin like a
  // real load. The machine has to know them for its own page: they start no timers and leave the
  // retry armed. The first ceiling is 2000 ms, so half of it is the 1000 here.
  return {{LoadStarted{kLogin}, kWaits},
          {LoadFailed{LoadFault::Unreachable, kLogin}, with(kEndOfWaits, {erp_page("unreachable"), "start retry 1000"})},
          {LoadStarted{kLogin}, {}},  // our page's own load
          {LoadCommitted{kLogin}, {}}};
}
// The retry that was due, failing again with the next wait `wait`.
std::vector<Step> retry_fails(const char* wait, const char* url = kLogin) {
  // The timer only asks for the load; the start is a separate event, as the engine would report
  // it. Called in a row after failed_login, the waits are 2000, 4000 and 8000 ms, half of the
  // ceilings 4000, 8000 and 16000.
  return {{TimerDue{RecoveryTimer::Retry}, {load(url)}},
          {LoadStarted{url}, kWaits},
          {LoadFailed{LoadFault::Unreachable, url}, with(kEndOfWaits, {erp_page("unreachable", url), wait})},
          {LoadStarted{url}, {}},
          {LoadCommitted{url}, {}}};
}
// A page of the ERP's own, answered and shown.
std::vector<Step> page_shown(const char* url) {
  // Both timers end when the answer starts, not when the page commits, so a slow but running
  // answer is not cut.
  return {{LoadStarted{url}, kWaits}, {ResponseStarted{}, kEndOfWaits}, {LoadCommitted{url}, {}}};
}
// A form sent to `url` and waiting for its answer.
std::vector<Step> form_sent(const char* url = kPost) {
  // The request comes before the start and alone carries the method, so it is what makes the load
  // a form. No response timer is started, because a form is not cut off. A redirect keeps the load
  // a form unless a GET was asked for just before it; then the response timer starts at the
  // redirect, and a failure is retried like that of any GET.
  return {{NavigationRequested{url, "POST"}, {}}, {LoadStarted{url}, {"start waiting 10000"}}};
}

// Joins two stretches of a flow. In nested calls the innermost steps run first.
std::vector<Step> then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Each row is one flow through a machine of its own. When the network comes back, a pending retry
// is only ever brought forward: with 8000 ms pending it is cancelled and armed again at 5000,
// while one of 1000 ms is left alone. A second such event for the same failure changes nothing. An
// error page for another host, a lost form or a load stopped at its limit arms no retry, so the
// events that follow must yield nothing.
TEST(RecoveryMachine, Transitions) {
  // Two rows turn on exact times. A page that stayed up for 29 s does not end the series of
  // failures, so the next wait is 2000 ms; after 30 s the series starts again at 1000 ms. The
  // waiting bar shows whole seconds and aims its next tick at the next full one: 10 s and then
  // 1500 ms into a load it reads 0:11, and the timer is set to the 500 ms left until 12 s.
  const Case cases[] = {
      {"a refused ERP page retries after waits that grow, and once soon after the network is back",
       then(then(then(then(failed_login(), retry_fails("start retry 2000")), retry_fails("start retry 4000")),
                 retry_fails("start retry 8000")),
            {{NetworkChanged{false}, {}},
             {NetworkChanged{true}, {"cancel retry", "start retry 5000"}},
             {NetworkChanged{true}, {}},  // once per failure
             {TimerDue{RecoveryTimer::Retry}, {load(kLogin)}}})},
      {"the network coming back does not put off a retry that is due sooner",
       then(failed_login(), {{NetworkChanged{true}, {}}, {TimerDue{RecoveryTimer::Retry}, {load(kLogin)}}})},
      {"the schedule starts afresh only after a page of its own has stayed up for a while",
       then(then(then(then(then(failed_login(), {{TimerDue{RecoveryTimer::Retry}, {load(kLogin)}}}), page_shown(kLogin)),
                      {{LoadStarted{kHome}, kWaits, 29s},
                       {LoadFailed{LoadFault::Unreachable, kHome},
                        with(kEndOfWaits, {erp_page("unreachable", kHome), "start retry 2000"})},
                       {LoadStarted{kHome}, {}},
                       {LoadCommitted{kHome}, {}},
                       {TimerDue{RecoveryTimer::Retry}, {load(kHome)}}}),
                 page_shown(kHome)),
            {{LoadStarted{kHome}, kWaits, 30s},
             {LoadFailed{LoadFault::Unreachable, kHome},
              with(kEndOfWaits, {erp_page("unreachable", kHome), "start retry 1000"})}})},
      {"the user going to a local page from our page disarms the retry",
       then(failed_login(),
            {{LoadStarted{kLocal}, {"cancel retry"}},
             {LoadCommitted{kLocal}, {}},
             {NetworkChanged{true}, {}},
             {TimerDue{RecoveryTimer::Retry}, {}}})},
      {"the user going back in history from our page disarms the retry",
       then(failed_login(),
            {{LoadStarted{kHome}, with({"cancel retry"}, kWaits)},
             {LoadCommitted{kHome}, kEndOfWaits},
             {NetworkChanged{true}, {}},
             {TimerDue{RecoveryTimer::Retry}, {}}})},
      {"the user's own Try again keeps the schedule going",
       then(failed_login(),
            {{LoadStarted{kLogin}, with({"cancel retry"}, kWaits)},
             {LoadFailed{LoadFault::Unreachable, kLogin},
              with(kEndOfWaits, {erp_page("unreachable"), "start retry 2000"})}})},
      {"the pinned certificate on the pinned host is allowed again once per load",
       {{LoadStarted{kLogin}, kWaits},
        {TlsFailed{kLogin, true}, with(kEndOfWaits, {"renew erp.example", load(kLogin)})},
        {LoadStarted{kLogin}, kWaits},
        {TlsFailed{kLogin, true}, with(kEndOfWaits, {erp_page("certificate"), "start retry 1000"})},
        {LoadStarted{kLogin}, {}},
        {LoadCommitted{kLogin}, {}},
        {TimerDue{RecoveryTimer::Retry}, {load(kLogin)}},
        {LoadStarted{kLogin}, kWaits},
        {TlsFailed{kLogin, true}, with(kEndOfWaits, {"renew erp.example", load(kLogin)})}}},
      {"another certificate on the pinned host is never allowed",
       {{LoadStarted{kLogin}, kWaits},
        {TlsFailed{kLogin, false}, with(kEndOfWaits, {erp_page("certificate"), "start retry 1000"})},
        {LoadStarted{kLogin}, {}},
        {LoadCommitted{kLogin}, {}},
        {TimerDue{RecoveryTimer::Retry}, {load(kLogin)}},
        {LoadStarted{kLogin}, kWaits},
        {TlsFailed{kLogin, false}, with(kEndOfWaits, {erp_page("certificate"), "start retry 2000"})}}},
      {"the pinned certificate under another name is never allowed",
       {{LoadStarted{"https://localhost:8443/home"}, kWaits},
        {TlsFailed{"https://localhost:8443/home", true},
         with(kEndOfWaits, {other_page("certificate", "https://localhost:8443/home")})},
        {TlsFailed{"https://erp.example.evil.example/", true},
         {other_page("certificate", "https://erp.example.evil.example/")}},
        {TlsFailed{"https://evil.example/?erp.example", true}, {other_page("certificate", "https://evil.example/?erp.example")}}}},
      {"without a pinned certificate nothing is allowed again",
       {{TlsFailed{kLogin, true}, {erp_page("certificate"), "start retry 1000"}}},
       false},
      {"a GET waiting for its answer shows the wait, then is stopped at the limit and not retried",
       {{LoadStarted{kLogin}, kWaits},
        {TimerDue{RecoveryTimer::Waiting}, {"bar Waiting for the ERP server (erp.example:8443)… 0:10", "start waiting 1000"}, 10s},
        {TimerDue{RecoveryTimer::Waiting}, {"bar Waiting for the ERP server (erp.example:8443)… 0:11", "start waiting 500"}, 1500ms},
        {TimerDue{RecoveryTimer::Response}, {"stop"}, 288500ms},
        {LoadFailed{LoadFault::Cancelled, kLogin}, {"cancel waiting", "hide bar", erp_page("timed-out")}},
        {LoadStarted{kLogin}, {}},
        {LoadCommitted{kLogin}, {}},
        {NetworkChanged{true}, {}}}},
      {"a form waits as long as the engine does: never cut, the wait shown until the answer starts",
       then(form_sent(),
            {{TimerDue{RecoveryTimer::Waiting}, {"bar Waiting for the ERP server (erp.example:8443)… 0:10", "start waiting 1000"}, 10s},
             {TimerDue{RecoveryTimer::Response}, {}, 600s},
             {TimerDue{RecoveryTimer::Waiting}, {"bar Waiting for the ERP server (erp.example:8443)… 10:10", "start waiting 1000"}},
             {ResponseStarted{}, {"cancel waiting", "hide bar"}},
             {LoadCommitted{kPost}, {}}})},
      {"a form whose answer never comes says so and is neither retried nor loaded as a GET",
       then(form_sent(),
            {{LoadFailed{LoadFault::Unreachable, kPost}, {"cancel waiting", form_page()}},
             {LoadStarted{kPost}, {}},
             {LoadCommitted{kPost}, {}},
             {NetworkChanged{true}, {}},
             {TimerDue{RecoveryTimer::Retry}, {}}})},
      {"a form the user stops says so; a GET the user stops keeps the page that was there",
       then(then(form_sent(),
                 {{TimerDue{RecoveryTimer::Waiting}, {"bar Waiting for the ERP server (erp.example:8443)… 0:10", "start waiting 1000"}, 10s},
                  {StopChosen{}, {"cancel waiting", "hide bar", "stop"}},
                  {StopChosen{}, {}},
                  {LoadFailed{LoadFault::Cancelled, kPost}, {form_page()}},
                  {LoadStarted{kPost}, {}},
                  {LoadCommitted{kPost}, {}}}),
            {{LoadStarted{kHome}, kWaits},
             {TimerDue{RecoveryTimer::Waiting}, {"bar Waiting for the ERP server (erp.example:8443)… 0:12", "start waiting 1000"}, 12s},
             {StopChosen{}, {"cancel response", "cancel waiting", "hide bar", "stop"}},
             {LoadFailed{LoadFault::Cancelled, kHome}, {}}})},
      {"a form answered by a redirect to a GET is a GET from there; a redirect not asked about stays a form",
       then(then(form_sent(),
                 {{NavigationRequested{kHome, "GET"}, {}},
                  {LoadRedirected{kHome}, {"start response 300000"}},
                  {LoadFailed{LoadFault::Unreachable, kHome},
                   with(kEndOfWaits, {erp_page("unreachable", kHome), "start retry 1000"})},
                  {LoadStarted{kHome}, {}},
                  {LoadCommitted{kHome}, {}}}),
            {{NavigationRequested{kPost, "POST"}, {}},
             {LoadStarted{kPost}, {"cancel retry", "start waiting 10000"}},
             {LoadRedirected{kLogin}, {}},
             {LoadFailed{LoadFault::Interrupted, kLogin}, {"cancel waiting", form_page(kLogin)}}})},
      {"a form asked for since the last start makes the load a form under its own address; GET and HEAD do not",
       {{NavigationRequested{kLogin, "HEAD"}, {}},
        {LoadStarted{kLogin}, kWaits},
        {NavigationRequested{kPost, "post"}, {}},
        {NavigationRequested{kLocal, "GET"}, {}},  // a frame's
        {LoadStarted{kHome}, with(kEndOfWaits, {"start waiting 10000"})},  // the view still names the form's page
        {StopChosen{}, {"cancel waiting", "stop"}},
        {LoadFailed{LoadFault::Cancelled, kHome}, {form_page(kPost)}}}},
      {"a redirect loop, an answer cut short and an error of another kind wait for the user",
       {{LoadStarted{kLogin}, kWaits},
        {LoadFailed{LoadFault::Other, kLogin}, with(kEndOfWaits, {erp_page("other")})},
        {LoadStarted{kLogin}, {}},
        {LoadCommitted{kLogin}, {}},
        {LoadStarted{kHome}, kWaits},
        {ResponseStarted{}, kEndOfWaits},
        {LoadFailed{LoadFault::Interrupted, kHome}, {erp_page("interrupted", kHome)}},
        {NetworkChanged{true}, {}}}},
      {"a form in flight when the page's process ends is not loaded again",
       then(form_sent(), {{WebProcessEnded{ProcessEnd::Crashed, kPost, t0}, {"cancel waiting", form_page()}}})},
      {"a form meeting the pinned certificate renews the pin and is not sent again; another certificate is not retried",
       then(then(form_sent(), {{TlsFailed{kPost, true}, {"cancel waiting", "renew erp.example", form_page()}},
                               {LoadStarted{kPost}, {}},
                               {LoadCommitted{kPost}, {}}}),
            then(form_sent(), {{TlsFailed{kPost, true}, {"cancel waiting", erp_page("certificate", kPost)}}}))},
      {"local pages and documents of no server have no wait",
       {{LoadStarted{kLocal}, {}}, {LoadStarted{"about:blank"}, {}}, {LoadStarted{"data:text/html,x"}, {}}}},
      {"another host's page says so, leads back to the ERP and is not retried",
       {{LoadStarted{kOther}, kWaits},
        {LoadFailed{LoadFault::NameNotFound, kOther}, with(kEndOfWaits, {other_page("name-not-found")})},
        {LoadStarted{kOther}, {}},
        {LoadCommitted{kOther}, {}},
        {NetworkChanged{true}, {}},
        {TimerDue{RecoveryTimer::Retry}, {}}}},
      {"another host that does not answer is shown waiting under its own name, and not retried",
       {{LoadStarted{kOther}, kWaits},
        {TimerDue{RecoveryTimer::Waiting}, {"bar Waiting for erp-login.evil.example… 0:10", "start waiting 1000"}, 10s},
        {TimerDue{RecoveryTimer::Response}, {"stop"}, 290s},
        {LoadFailed{LoadFault::Cancelled, kOther}, {"cancel waiting", "hide bar", other_page("timed-out")}}}},
      {"the ERP on another port is another host",
       {{LoadFailed{LoadFault::Unreachable, "https://erp.example:9443/login"},
         {other_page("unreachable", "https://erp.example:9443/login")}},
        {LoadFailed{LoadFault::Unreachable, "http://erp.example:8443/login"},
         {other_page("unreachable", "http://erp.example:8443/login")}}}},
      {"an ERP address with a percent sign that starts no escape is still the ERP's",
       {{LoadFailed{LoadFault::Unreachable, "https://erp.example:8443/x?d=50%"},
         {erp_page("unreachable", "https://erp.example:8443/x?d=50%"), "start retry 1000"}}}},
      {"going from a failed ERP page to another failing host retries nothing",
       then(failed_login(),
            {{LoadStarted{kOther}, with({"cancel retry"}, kWaits)},
             {LoadFailed{LoadFault::Unreachable, kOther}, with(kEndOfWaits, {other_page("unreachable")})},
             {LoadStarted{kOther}, {}},
             {LoadCommitted{kOther}, {}},
             {NetworkChanged{true}, {}}})},
      {"a page process that ends is reloaded, unless it ends again within 30 s",
       {{WebProcessEnded{ProcessEnd::ByProgram, kHome, t0}, {}},
        {WebProcessEnded{ProcessEnd::Crashed, kHome, t0}, {load(kHome)}},
        {WebProcessEnded{ProcessEnd::ExceededMemory, kHome, t0 + 10s}, {erp_page("crashed", kHome)}},
        {WebProcessEnded{ProcessEnd::Crashed, "", t0 + 100s}, {}}}},
      {"the user's load after the crash page counts the next end as the first",
       {{WebProcessEnded{ProcessEnd::Crashed, kHome, t0}, {load(kHome)}},
        {WebProcessEnded{ProcessEnd::Crashed, kHome, t0 + 10s}, {erp_page("crashed", kHome)}},
        {LoadStarted{kHome}, {}},  // our page's own load
        {LoadCommitted{kHome}, {}},
        {LoadStarted{kHome}, kWaits},  // the user's "Reload"
        {LoadCommitted{kHome}, kEndOfWaits},
        {WebProcessEnded{ProcessEnd::Crashed, kHome, t0 + 20s}, {load(kHome)}},
        {WebProcessEnded{ProcessEnd::Crashed, kHome, t0 + 25s}, {erp_page("crashed", kHome)}}}},
      {"cancelled loads and the engine's policy decisions keep the engine's handling",
       {{LoadStarted{kLogin}, kWaits},
        {LoadFailed{LoadFault::Cancelled, kLogin}, kEndOfWaits},
        {LoadFailed{LoadFault::PolicyDecision, kLogin}, {}}}},
      {"a load of the user's that comes before our page has started is the user's",
       {{LoadFailed{LoadFault::Unreachable, kLogin}, {erp_page("unreachable"), "start retry 1000"}},
        {LoadStarted{kHome}, with({"cancel retry"}, kWaits)},
        {LoadCommitted{kHome}, kEndOfWaits},
        {LoadStarted{kLogin}, kWaits},
        {TimerDue{RecoveryTimer::Retry}, {}}}},
      {"the user leaving while our page loads is the user's load",
       {{LoadFailed{LoadFault::Unreachable, kLogin}, {erp_page("unreachable"), "start retry 1000"}},
        {LoadFailed{LoadFault::Cancelled, kLogin}, {}},  // our page's load, replaced
        {LoadStarted{kLocal}, {"cancel retry"}},
        {TimerDue{RecoveryTimer::Retry}, {}}}},
  };
  for (const auto& c : cases) {
    auto now = t0;
    // A new machine for each case, so no retry, pin or crash carries over. The clock reads now by
    // reference, so now has to outlive the machine. The template keeps only the kind and the way
    // back, which is all that the expected page texts spell out.
    RecoveryMachine machine({.start_url = kLogin,
                             .pinned_host = c.pinned ? "erp.example" : "",
                             .page_template = "{{kind}} back={{back_url}}",
                             .clock = [&now] { return now; },
                             .draw = [] { return 0.5; }});
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      now += c.steps[i].later;
      std::vector<std::string> got;
      for (const auto& action : machine.handle(c.steps[i].event)) got.push_back(describe(action));
      // The step number counts from one through the joined list, so in a case built with then it
      // includes the steps that the helpers put in front.
      EXPECT_EQ(got, c.steps[i].actions) << c.name << ", step " << i + 1;
    }
  }
}

// Where the view stands after each event: the machine's named states, for the flows above.
TEST(RecoveryMachine, StatesAfterEachEvent) {
  using State = RecoveryMachine::State;
  // A state is the one right after its event. Asking for a form leaves the machine Idle until the
  // load starts. The error page's own load does not disturb RetryDue, and once the retry fires the
  // state is ErrorShown until the new load starts. Stopping lasts until the engine reports the
  // load as cancelled. A local page ends in Idle at its start, since there is no server to wait
  // for.
  const struct {
    const char* name;
    std::vector<std::pair<RecoveryEvent, State>> steps;
  } cases[] = {
      {"a page answered and shown",
       {{LoadStarted{kLogin}, State::Waiting}, {ResponseStarted{}, State::Answered}, {LoadCommitted{kLogin}, State::Idle}}},
      {"a refused page, retried",
       {{LoadStarted{kLogin}, State::Waiting},
        {LoadFailed{LoadFault::Unreachable, kLogin}, State::RetryDue},
        {LoadStarted{kLogin}, State::RetryDue},  // our page's own load
        {LoadCommitted{kLogin}, State::RetryDue},
        {TimerDue{RecoveryTimer::Retry}, State::ErrorShown},
        {LoadStarted{kLogin}, State::Waiting}}},
      {"a GET stopped at its limit",
       {{LoadStarted{kHome}, State::Waiting},
        {TimerDue{RecoveryTimer::Response}, State::Stopping},
        {LoadFailed{LoadFault::Cancelled, kHome}, State::ErrorShown}}},
      {"a form the user stops",
       {{NavigationRequested{kPost, "POST"}, State::Idle},
        {LoadStarted{kPost}, State::Waiting},
        {StopChosen{}, State::Stopping},
        {LoadFailed{LoadFault::Cancelled, kPost}, State::ErrorShown},
        {LoadStarted{kLocal}, State::Idle}}},
  };
  for (const auto& c : cases) {
    // No clock, pinned host or template is given, so these flows rest on the policy's defaults.
    // The draw is fixed to keep chance out of them.
    RecoveryMachine machine({.start_url = kLogin, .draw = [] { return 0.5; }});
    EXPECT_EQ(machine.state(), State::Idle) << c.name;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      machine.handle(c.steps[i].first);
      EXPECT_EQ(machine.state(), c.steps[i].second) << c.name << ", step " << i + 1;
    }
  }
}

// The two constants are the 300000 and 10000 ms that the transition table expects whenever a GET
// of a server's page starts.
TEST(RecoveryMachine, TheLimitsAreABrowsersUnlessATestShortensThem) {
  EXPECT_EQ(kResponseLimit, 300s);
  EXPECT_EQ(kWaitingShownAfter, 10s);
  RecoveryMachine machine({.start_url = kLogin});
  // Set before the load begins, because the timers are started with their full lengths when
  // LoadStarted is handled.
  machine.set_response_limit(250ms);
  machine.set_waiting_shown_after(50ms);
  std::vector<std::string> got;
  for (const auto& action : machine.handle(LoadStarted{kLogin})) got.push_back(describe(action));
  EXPECT_EQ(got, (std::vector<std::string>{"start waiting 50", "start response 250"}));
  EXPECT_EQ(machine.state(), RecoveryMachine::State::Waiting);
}

// Scheme, host and port have to match the start page's; path, query and fragment do not count, and
// neither does the case of the host name.
TEST(RecoveryMachine, ErpAddressesAreTheStartPagesOrigin) {
  const RecoveryMachine machine({.start_url = kLogin});
  // The last two addresses contain percent signs that start no valid escape. They must still be
  // recognised, or a failure of the ERP's own page would be shown as another host's and not
  // retried.
  for (const auto* url : {kLogin, kHome, "https://erp.example:8443/", "https://ERP.example:8443/x?y#z",
                          "https://erp.example:8443/x?d=50%", "https://erp.example:8443/%zz/%"}) {
    EXPECT_TRUE(machine.is_erp_address(base::Url::parse(url))) << url;
  }
  // The first two differ from the start page in the port or the scheme alone. The last one begins
  // with the ERP's full origin as text but goes on with another domain, so comparing string
  // prefixes would wrongly accept it. The blank page, the empty text and the text that is no
  // address have no host to match.
  for (const auto* url : {"https://erp.example/login", "http://erp.example:8443/login", kOther, kLocal, "about:blank",
                          "", "not a url", "https://erp.example:8443.evil.example/"}) {
    EXPECT_FALSE(machine.is_erp_address(base::Url::parse(url))) << url;
  }
  // Without a start page there is no origin to compare with, so even the login address is not the
  // ERP's.
  EXPECT_FALSE(RecoveryMachine({}).is_erp_address(base::Url::parse(kLogin)));
}

}  // namespace
}  // namespace quendal::shell
