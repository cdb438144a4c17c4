/*
 * Checks the way from a failed load to the page shown for it. An error's domain and code become a
 * LoadFault, the fault and the host become the words of an ErrorPageText, and render_error_page
 * puts those words, escaped, into an HTML template. Separate functions word the pages for the ERP,
 * for another host and for a form whose sending was cut short, and the text of the waiting bar.
 * The tests share nothing but the constant addresses below and can run in any order.
 */
#include "shell/error_pages.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "web/error_page.hpp"

namespace quendal::shell {
namespace {

using namespace std::chrono_literals;

// The ERP's own address, where the back buttons lead.
constexpr const char* kLogin = "https://erp.example:8443/login";
// Stands for the address a form was sent to. The renderer gets it as the page's URL, which lets a
// test see that it stays out of the form page's first button.
constexpr const char* kPost = "https://erp.example:8443/invoices";
constexpr const char* kOther = "https://erp-login.evil.example/";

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
    // A note is there exactly when the page retries by itself. A fault moved from one group to the
    // other needs its note added or removed along with it.
    EXPECT_EQ(text.note.empty(), !c.retries) << c.kind;
    // Lowercased first, so that a word opening a sentence is found too. The search is for
    // substrings: "accepted" or "continued" in a text would fail as well.
    const std::string words = base::ascii_lowercase(text.title + " " + text.detail + " " + text.action + " " + text.note);
    for (const auto* bypass : {"anyway", "proceed", "accept", "continue", "ignore"}) {
      EXPECT_EQ(words.find(bypass), std::string::npos) << c.kind << " offers " << bypass;
    }
  }
  // The engine's own message never reaches the page, not even for a fault without words of its
  // own: the page says plainly what happened, the message goes to standard error.
  EXPECT_EQ(error_page_text(LoadFault::Other, "h").detail, "The page from h could not be loaded.");
  // An empty host leaves no gap in the sentence; "the server" stands in for it.
  EXPECT_NE(error_page_text(LoadFault::Unreachable, "").detail.find("the server"), std::string::npos);
}

// The engine reports these two through its error path as well, though nothing broke, so is_failure
// has to tell them apart from faults that deserve a page.
TEST(ErrorPageText, CancelledLoadsAndPolicyDecisionsAreNotFailures) {
  EXPECT_FALSE(is_failure(LoadFault::Cancelled));
  EXPECT_FALSE(is_failure(LoadFault::PolicyDecision));
  EXPECT_FALSE(retries_by_itself(LoadFault::Cancelled));
  EXPECT_TRUE(is_failure(LoadFault::Unreachable));
  EXPECT_TRUE(is_failure(LoadFault::Crashed));
}

// Neither domain nor code is enough alone. Code 302 is a cancel under WebKitNetworkError but Other
// under an empty domain, and code 0 is NameNotFound from the resolver but Other from
// g-io-error-quark. A pair with no meaning of its own falls to Other.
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
  // The url value holds a quote and a bracket that would close data-url and open a script if they
  // were not escaped. {{note}} is a known field with an empty value and vanishes, the unknown
  // {{other}} stays as written, and so does the last {{, which has no closing pair.
  const auto page = render_error_page(
      "<h1>{{title}}</h1><p>{{detail}}</p><b>{{host}}</b><a data-url=\"{{url}}\">{{action}}</a>{{note}}{{other}}{{",
      text, "h<", "https://h/\"><script>x</script>");
  EXPECT_EQ(page,
            "<h1>T&lt;i&gt;</h1><p>D&amp;&quot;&#39;</p><b>h&lt;</b>"
            "<a data-url=\"https://h/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">Try again</a>{{other}}{{");
}

TEST(RenderErrorPage, TheEmbeddedPageHasEveryFieldFilled) {
  // Stops here if the template is empty, since an empty page would pass the search for "{{" below
  // without showing anything.
  ASSERT_FALSE(web::error_page_template().empty());
  const auto text = error_page_text(LoadFault::Unreachable, "erp.example");
  const auto page = render_error_page(web::error_page_template(), text, "erp.example", "https://erp.example/login");
  // The renderer leaves unknown fields in place, so a field added to the template without a value
  // for it is caught here.
  EXPECT_EQ(page.find("{{"), std::string::npos);
  EXPECT_NE(page.find(">Try again</button>"), std::string::npos);
  EXPECT_NE(page.find("data-url=\"https://erp.example/login\""), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);
}

// Hours appear only once there are some, and minutes are padded only behind hours: 725 s is 12 *
// 60 + 5, "12:05", while 3723 s is 3600 + 2 * 60 + 3, "1:02:03".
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
      // Both sides are booleans: the sentence must be missing for the ERP's own form and present
      // for another host's.
      EXPECT_EQ(text.detail.find("not part of the ERP") == std::string::npos, erp) << text.detail;
      EXPECT_EQ(text.action, "Back");
      EXPECT_TRUE(text.action_goes_back);
      EXPECT_EQ(text.back, erp ? "Go to the start page" : "Back to the ERP");
      EXPECT_EQ(text.back_url, kLogin);
      // The detail itself says "before you send it again", so the list below bans only wordings
      // that would offer a resend.
      const std::string words = base::ascii_lowercase(text.title + " " + text.detail + " " + text.action);
      for (const auto* resend : {"try again", "resend", "retry"}) {
        EXPECT_EQ(words.find(resend), std::string::npos) << resend;
      }
    }
  }
  // The first button goes back in history: the page renders no address for it.
  const auto page = render_error_page(web::error_page_template(), form_page_text("erp.example", true, false, kLogin),
                                      "erp.example", kPost);
  // The empty data-url is what picks history.back(), as an empty string counts as false in the
  // script. The markup is matched as one string, so reordering the button's attributes in the
  // template fails this line.
  EXPECT_NE(page.find("id=\"recovery-action\" type=\"button\" autofocus onclick=\"this.dataset.url ? "
                      "location.replace(this.dataset.url) : history.back()\" data-url=\"\">Back</button>"),
            std::string::npos);
  EXPECT_NE(page.find(std::string("data-url=\"") + kLogin + "\">Go to the start page</button>"), std::string::npos);
}

// The same fault gives the same kind on both pages, but another host's page must not speak as if
// the ERP had failed: its title starts with "This page", and it always offers the way back.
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
    // The search keeps the case and takes both words together, because "not part of the ERP" has
    // to remain allowed.
    EXPECT_EQ(words.find("ERP server"), std::string::npos) << text.kind;
    // The note is empty even for faults such as Unreachable, for which error_page_text has one.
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

// Both pages come from the same template, so the back button is in the markup of each. What
// differs is its data-url: the login address for another host, empty for the ERP's own page.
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
  // This style rule hides the button when its data-url is empty. Without it the ERP's page would
  // show a back button that has no label and no address.
  EXPECT_NE(erp.find("#recovery-back[data-url=\"\"] { display: none; }"), std::string::npos);
}

}  // namespace
}  // namespace quendal::shell
