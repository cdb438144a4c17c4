#include "shell/recovery.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/text.hpp"
#include "web/error_page.hpp"

namespace quendal::shell {
namespace {

using std::chrono::seconds;

TEST(RetrySchedule, GrowsThenStaysAtThirtySeconds) {
  RetrySchedule schedule;
  std::vector<long> pauses;
  for (int i = 0; i < 8; ++i) pauses.push_back(schedule.next().count());
  EXPECT_EQ(pauses, (std::vector<long>{1, 2, 5, 10, 30, 30, 30, 30}));
  schedule.reset();
  EXPECT_EQ(schedule.next(), seconds(1));
  EXPECT_EQ(RetrySchedule::pause_before(1000000), seconds(30));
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
      {LoadFault::TimedOut, "timed-out", "The ERP server does not answer", "Try again", true},
      {LoadFault::Interrupted, "interrupted", "The connection was interrupted", "Try again", true},
      {LoadFault::UntrustedCertificate, "certificate", "The ERP server could not be verified", "Try again", true},
      {LoadFault::Other, "other", "The page could not be loaded", "Try again", true},
      {LoadFault::Crashed, "crashed", "The page stopped working", "Reload", false},
  };
  for (const auto& c : cases) {
    const auto text = error_page_text(c.fault, "erp.example:8443", "boom");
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
  // Only a fault without words of its own shows the engine's message.
  EXPECT_NE(error_page_text(LoadFault::Other, "h", "protocol error").detail.find("protocol error"), std::string::npos);
  EXPECT_EQ(error_page_text(LoadFault::Unreachable, "h", "protocol error").detail.find("protocol"), std::string::npos);
  EXPECT_NE(error_page_text(LoadFault::Unreachable, "", "").detail.find("the server"), std::string::npos);
}

TEST(ErrorPageText, CancelledLoadsAndPolicyDecisionsAreNotFailures) {
  EXPECT_FALSE(is_failure(LoadFault::Cancelled));
  EXPECT_FALSE(is_failure(LoadFault::PolicyDecision));
  EXPECT_FALSE(retries_by_itself(LoadFault::Cancelled));
  EXPECT_TRUE(is_failure(LoadFault::Unreachable));
  EXPECT_TRUE(is_failure(LoadFault::Crashed));
}

TEST(RenderErrorPage, EscapesEveryValueAndKeepsUnknownFields) {
  const ErrorPageText text{"unreachable", "T<i>", "D&\"'", "Try again", ""};
  const auto page = render_error_page(
      "<h1>{{title}}</h1><p>{{detail}}</p><b>{{host}}</b><a data-url=\"{{url}}\">{{action}}</a>{{note}}{{other}}{{",
      text, "h<", "https://h/\"><script>x</script>");
  EXPECT_EQ(page,
            "<h1>T&lt;i&gt;</h1><p>D&amp;&quot;&#39;</p><b>h&lt;</b>"
            "<a data-url=\"https://h/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">Try again</a>{{other}}{{");
}

TEST(RenderErrorPage, TheEmbeddedPageHasEveryFieldFilled) {
  ASSERT_FALSE(web::error_page_template().empty());
  const auto text = error_page_text(LoadFault::Unreachable, "erp.example", "");
  const auto page = render_error_page(web::error_page_template(), text, "erp.example", "https://erp.example/login");
  EXPECT_EQ(page.find("{{"), std::string::npos);
  EXPECT_NE(page.find(">Try again</button>"), std::string::npos);
  EXPECT_NE(page.find("data-url=\"https://erp.example/login\""), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);
}

}  // namespace
}  // namespace quendal::shell
