#include "shell/recovery.hpp"

#include <gtest/gtest.h>


#include "base/text.hpp"
#include "web/error_page.hpp"

namespace quendal::shell {
namespace {

using std::chrono::seconds;
using namespace std::chrono_literals;

TEST(RetryBackoff, FullJitterUnderADoublingCeilingCappedAtAMinute) {
  std::vector<long> ceilings;
  for (unsigned attempt = 0; attempt < 8; ++attempt) ceilings.push_back(RetryBackoff::ceiling(attempt).count());
  EXPECT_EQ(ceilings, (std::vector<long>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  EXPECT_EQ(RetryBackoff::ceiling(1000000), RetryBackoff::kCap);
  // Each wait is the draw's share of its ceiling: anywhere from none to all of it.
  RetryBackoff backoff;
  EXPECT_EQ(backoff.next(0.0), 0ms);
  EXPECT_EQ(backoff.next(0.5), 2000ms);
  EXPECT_EQ(backoff.next(1.0), 8000ms);
  EXPECT_EQ(backoff.next(2.0), 16000ms);  // a draw out of range is held to the ceiling
  backoff.reset();
  EXPECT_EQ(backoff.next(0.25), 500ms);
}

TEST(CrashLoopGuard, ReloadsUnlessTheLastEndWasWithinThirtySeconds) {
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
  CrashLoopGuard guard;
  EXPECT_TRUE(guard.should_reload(t0));
  guard.reset();
  EXPECT_TRUE(guard.should_reload(t0 + seconds(1)));
}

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
      {LoadFault::TimedOut, "timed-out", "The ERP server is not answering", "Try again", false},
      {LoadFault::Interrupted, "interrupted", "The connection was interrupted", "Try again", true},
      {LoadFault::UntrustedCertificate, "certificate", "The ERP server could not be verified", "Try again", true},
      {LoadFault::Other, "other", "The page could not be loaded", "Try again", false},
      {LoadFault::Crashed, "crashed", "The page stopped working", "Reload", false},
  };
  for (const auto& c : cases) {
    const auto text = error_page_text(c.fault, "erp.example:8443");
    EXPECT_EQ(text.kind, c.kind);
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.action, c.action);
    EXPECT_NE(text.detail.find("erp.example:8443"), std::string::npos) << c.kind;
    EXPECT_EQ(retries_by_itself(c.fault), c.retries) << c.kind;
    EXPECT_EQ(text.note.empty(), !c.retries) << c.kind;
    const std::string words = base::ascii_lowercase(text.title + " " + text.detail + " " + text.action + " " + text.note);
    for (const auto* bypass : {"anyway", "proceed", "accept", "continue", "ignore"}) {
      EXPECT_EQ(words.find(bypass), std::string::npos) << c.kind << " offers " << bypass;
    }
  }
  // The engine's own message never reaches the page, not even for a fault without words of its
  // own: the page says plainly what happened, the message goes to standard error.
  EXPECT_EQ(error_page_text(LoadFault::Other, "h").detail, "The page from h could not be loaded.");
  EXPECT_NE(error_page_text(LoadFault::Unreachable, "").detail.find("the server"), std::string::npos);
}

TEST(ErrorPageText, CancelledLoadsAndPolicyDecisionsAreNotFailures) {
  EXPECT_FALSE(is_failure(LoadFault::Cancelled));
  EXPECT_FALSE(is_failure(LoadFault::PolicyDecision));
  EXPECT_FALSE(retries_by_itself(LoadFault::Cancelled));
  EXPECT_TRUE(is_failure(LoadFault::Unreachable));
  EXPECT_TRUE(is_failure(LoadFault::Crashed));
}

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
  const ErrorPageText text{"unreachable", "T<i>", "D&\"'", "Try again", "", "", ""};
  const auto page = render_error_page(
      "<h1>{{title}}</h1><p>{{detail}}</p><b>{{host}}</b><a data-url=\"{{url}}\">{{action}}</a>{{note}}{{other}}{{",
      text, "h<", "https://h/\"><script>x</script>");
  EXPECT_EQ(page,
            "<h1>T&lt;i&gt;</h1><p>D&amp;&quot;&#39;</p><b>h&lt;</b>"
            "<a data-url=\"https://h/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">Try again</a>{{other}}{{");
}

TEST(RenderErrorPage, TheEmbeddedPageHasEveryFieldFilled) {
  ASSERT_FALSE(web::error_page_template().empty());
  const auto text = error_page_text(LoadFault::Unreachable, "erp.example");
  const auto page = render_error_page(web::error_page_template(), text, "erp.example", "https://erp.example/login");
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

constexpr const char* kLogin = "https://erp.example:8443/login";
constexpr const char* kHome = "https://erp.example:8443/home";
constexpr const char* kPost = "https://erp.example:8443/invoices";
constexpr const char* kLocal = "quendal://localhost/index.html";
constexpr const char* kOther = "https://erp-login.evil.example/";

// One line per action, so that a transition reads as a list of words.
std::string describe(const RecoveryAction& action) {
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
        if constexpr (std::is_same_v<A, ShowErrorPage>) return "page " + a.html + " at " + a.url;
        if constexpr (std::is_same_v<A, LoadUrl>) return "load " + a.url;
        if constexpr (std::is_same_v<A, StartTimer>) return "start " + timer_name(a.timer) + " " + std::to_string(a.after.count());
        if constexpr (std::is_same_v<A, CancelTimer>) return "cancel " + timer_name(a.timer);
        if constexpr (std::is_same_v<A, RenewPin>) return "renew " + a.host;
        if constexpr (std::is_same_v<A, StopLoad>) return "stop";
        if constexpr (std::is_same_v<A, ShowWaiting>) return "bar " + a.text;
        if constexpr (std::is_same_v<A, HideWaiting>) return "hide bar";
        return "?";
      },
      action);
}

// An event, after the clock has moved on by `later`, and the actions it gives.
struct Step {
  RecoveryEvent event;
  std::vector<std::string> actions;
  std::chrono::milliseconds later{0};
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  bool pinned = true;
};

const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

// Our page for the ERP's login, as the short test template renders it.
std::string erp_page(const char* kind, const char* url = kLogin) { return std::string("page ") + kind + " back= at " + url; }
std::string other_page(const char* kind, const char* url = kOther) {
  return std::string("page ") + kind + " back=" + kLogin + " at " + url;
}
std::string form_page(const char* url = kPost) { return std::string("page form back=") + kLogin + " at " + url; }
std::string load(const char* url) { return std::string("load ") + url; }

// What a GET of a server's page starts, and what its end stops.
const std::vector<std::string> kWaits{"start waiting 10000", "start response 300000"};
const std::vector<std::string> kEndOfWaits{"cancel response", "cancel waiting"};
std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// A failed ERP login whose page has committed, with its first retry armed (the draws are all
// one half: each wait is half its ceiling).
std::vector<Step> failed_login() {
  return {{LoadStarted{kLogin}, kWaits},
          {LoadFailed{LoadFault::Unreachable, kLogin}, with(kEndOfWaits, {erp_page("unreachable"), "start retry 1000"})},
          {LoadStarted{kLogin}, {}},  // our page's own load
          {LoadCommitted{kLogin}, {}}};
}
// The retry that was due, failing again with the next wait `wait`.
std::vector<Step> retry_fails(const char* wait, const char* url = kLogin) {
  return {{TimerDue{RecoveryTimer::Retry}, {load(url)}},
          {LoadStarted{url}, kWaits},
          {LoadFailed{LoadFault::Unreachable, url}, with(kEndOfWaits, {erp_page("unreachable", url), wait})},
          {LoadStarted{url}, {}},
          {LoadCommitted{url}, {}}};
}
// A page of the ERP's own, answered and shown.
std::vector<Step> page_shown(const char* url) {
  return {{LoadStarted{url}, kWaits}, {ResponseStarted{}, kEndOfWaits}, {LoadCommitted{url}, {}}};
}
// A form sent to `url` and waiting for its answer.
std::vector<Step> form_sent(const char* url = kPost) {
  return {{NavigationRequested{url, "POST"}, {}}, {LoadStarted{url}, {"start waiting 10000"}}};
}

std::vector<Step> then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

TEST(RecoveryMachine, Transitions) {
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
    RecoveryMachine machine({.start_url = kLogin,
                             .pinned_host = c.pinned ? "erp.example" : "",
                             .page_template = "{{kind}} back={{back_url}}",
                             .clock = [&now] { return now; },
                             .draw = [] { return 0.5; }});
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      now += c.steps[i].later;
      std::vector<std::string> got;
      for (const auto& action : machine.handle(c.steps[i].event)) got.push_back(describe(action));
      EXPECT_EQ(got, c.steps[i].actions) << c.name << ", step " << i + 1;
    }
  }
}

// Where the view stands after each event: the machine's named states, for the flows above.
TEST(RecoveryMachine, StatesAfterEachEvent) {
  using State = RecoveryMachine::State;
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
    RecoveryMachine machine({.start_url = kLogin, .draw = [] { return 0.5; }});
    EXPECT_EQ(machine.state(), State::Idle) << c.name;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      machine.handle(c.steps[i].first);
      EXPECT_EQ(machine.state(), c.steps[i].second) << c.name << ", step " << i + 1;
    }
  }
}

TEST(RecoveryMachine, TheLimitsAreABrowsersUnlessATestShortensThem) {
  EXPECT_EQ(kResponseLimit, 300s);
  EXPECT_EQ(kWaitingShownAfter, 10s);
  RecoveryMachine machine({.start_url = kLogin});
  machine.set_response_limit(250ms);
  machine.set_waiting_shown_after(50ms);
  std::vector<std::string> got;
  for (const auto& action : machine.handle(LoadStarted{kLogin})) got.push_back(describe(action));
  EXPECT_EQ(got, (std::vector<std::string>{"start waiting 50", "start response 250"}));
  EXPECT_EQ(machine.state(), RecoveryMachine::State::Waiting);
}

TEST(RecoveryMachine, ErpAddressesAreTheStartPagesOrigin) {
  const RecoveryMachine machine({.start_url = kLogin});
  for (const auto* url : {kLogin, kHome, "https://erp.example:8443/", "https://ERP.example:8443/x?y#z",
                          "https://erp.example:8443/x?d=50%", "https://erp.example:8443/%zz/%"}) {
    EXPECT_TRUE(machine.is_erp_address(base::Url::parse(url))) << url;
  }
  for (const auto* url : {"https://erp.example/login", "http://erp.example:8443/login", kOther, kLocal, "about:blank",
                          "", "not a url", "https://erp.example:8443.evil.example/"}) {
    EXPECT_FALSE(machine.is_erp_address(base::Url::parse(url))) << url;
  }
  EXPECT_FALSE(RecoveryMachine({}).is_erp_address(base::Url::parse(kLogin)));
}

TEST(RecoveryTexts, TheWaitingBarCountsMinutesAndHoursAndTheFormPageNeverOffersToSendAgain) {
  EXPECT_EQ(elapsed_text(0s), "0:00");
  EXPECT_EQ(elapsed_text(42s), "0:42");
  EXPECT_EQ(elapsed_text(725s), "12:05");
  EXPECT_EQ(elapsed_text(3723s), "1:02:03");
  EXPECT_EQ(waiting_text("erp.example", true, 42s), "Waiting for the ERP server (erp.example)… 0:42");
  EXPECT_EQ(waiting_text("other.example", false, 61s), "Waiting for other.example… 1:01");

  for (const bool erp : {true, false}) {
    for (const bool stopped : {true, false}) {
      const auto text = form_page_text("erp.example", erp, stopped, kLogin);
      EXPECT_EQ(text.kind, "form");
      EXPECT_EQ(text.title, "The form may or may not have been received");
      EXPECT_NE(text.detail.find("may or may not have reached the server"), std::string::npos) << text.detail;
      EXPECT_NE(text.detail.find("before you send it again"), std::string::npos) << text.detail;
      EXPECT_EQ(text.detail.find("not part of the ERP") == std::string::npos, erp) << text.detail;
      EXPECT_EQ(text.action, "Back");
      EXPECT_TRUE(text.action_goes_back);
      EXPECT_EQ(text.back, erp ? "Go to the start page" : "Back to the ERP");
      EXPECT_EQ(text.back_url, kLogin);
      const std::string words = base::ascii_lowercase(text.title + " " + text.detail + " " + text.action);
      for (const auto* resend : {"try again", "resend", "retry"}) {
        EXPECT_EQ(words.find(resend), std::string::npos) << resend;
      }
    }
  }
  // The first button goes back in history: the page renders no address for it.
  const auto page = render_error_page(web::error_page_template(), form_page_text("erp.example", true, false, kLogin),
                                      "erp.example", kPost);
  EXPECT_NE(page.find("id=\"recovery-action\" type=\"button\" autofocus onclick=\"this.dataset.url ? "
                      "location.replace(this.dataset.url) : history.back()\" data-url=\"\">Back</button>"),
            std::string::npos);
  EXPECT_NE(page.find(std::string("data-url=\"") + kLogin + "\">Go to the start page</button>"), std::string::npos);
}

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
    EXPECT_EQ(words.find("ERP server"), std::string::npos) << text.kind;
    EXPECT_TRUE(text.note.empty()) << text.kind;
    EXPECT_EQ(text.back, "Back to the ERP");
    EXPECT_EQ(text.back_url, kLogin);
    EXPECT_TRUE(erp.back.empty() && erp.back_url.empty()) << erp.kind;
  }
  EXPECT_EQ(other_host_page_text(LoadFault::Unreachable, "h", kLogin).title, "This page cannot be reached");
  EXPECT_NE(other_host_page_text(LoadFault::UntrustedCertificate, "h", kLogin).detail.find("could not be verified"),
            std::string::npos);
  EXPECT_NE(error_page_text(LoadFault::UntrustedCertificate, "h").title.find("could not be verified"),
            std::string::npos);
  EXPECT_EQ(error_page_text(LoadFault::TimedOut, "h").title, "The ERP server is not answering");
}

TEST(RenderErrorPage, TheEmbeddedPageLeadsBackToTheErpOnlyFromAnotherHost) {
  const std::string source(web::error_page_template());
  const auto other = render_error_page(source, other_host_page_text(LoadFault::Unreachable, "evil.example", kLogin),
                                       "evil.example", kOther);
  EXPECT_EQ(other.find("{{"), std::string::npos);
  EXPECT_NE(other.find(">Back to the ERP</button>"), std::string::npos);
  EXPECT_NE(other.find(std::string("data-url=\"") + kLogin + "\""), std::string::npos);
  const auto erp = render_error_page(source, error_page_text(LoadFault::Unreachable, "erp.example"),
                                     "erp.example", kLogin);
  EXPECT_NE(erp.find("id=\"recovery-back\" type=\"button\" onclick=\"location.replace(this.dataset.url)\" data-url=\"\""),
            std::string::npos);
  EXPECT_NE(erp.find("#recovery-back[data-url=\"\"] { display: none; }"), std::string::npos);
}

}  // namespace
}  // namespace quendal::shell
