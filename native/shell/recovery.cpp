#include "shell/recovery.hpp"

#include <array>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "base/url.hpp"

namespace quendal::shell {
namespace {

constexpr std::array<std::chrono::seconds, 5> kPauses{std::chrono::seconds{1}, std::chrono::seconds{2},
                                                       std::chrono::seconds{5}, std::chrono::seconds{10},
                                                       std::chrono::seconds{30}};

// The page's words are the window's own, in the user's language; the kind stays one stable word
// in every language, for whoever reads the page's source.
namespace i18n = base::i18n;

// "{host}" in a sentence of the catalogue becomes the server's name.
std::string with_host(const char* sentence, std::string_view host) { return i18n::fill(sentence, {{"host", host}}); }

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The words of one fault's page, for the ERP's own server and for any other; "{host}" in a
// detail becomes the server's name.
struct FaultWords {
  LoadFault fault;
  const char* kind;
  const char* erp_title;
  const char* erp_detail;
  const char* other_title;
  const char* other_detail;
  const char* action;
};

// The last row serves every fault without words of its own.
constexpr std::array<FaultWords, 7> kFaultWords{{
    {LoadFault::Unreachable, "unreachable", i18n::tr_noop("The ERP server cannot be reached"),
     i18n::tr_noop("Quendal could not connect to {host}. The server may be down, or this computer may be offline."),
     i18n::tr_noop("This page cannot be reached"), i18n::tr_noop("Quendal could not connect to {host}."),
     i18n::tr_noop("Try again")},
    {LoadFault::NameNotFound, "name-not-found", i18n::tr_noop("The ERP server's name was not found"),
     i18n::tr_noop("The name {host} could not be looked up. Check that this computer is connected to the network."),
     i18n::tr_noop("This page cannot be reached"), i18n::tr_noop("The name {host} could not be looked up."),
     i18n::tr_noop("Try again")},
    {LoadFault::TimedOut, "timed-out", i18n::tr_noop("The ERP server is not answering"),
     i18n::tr_noop("{host} took too long to answer. The server may be busy or the network slow."),
     i18n::tr_noop("This page cannot be reached"), i18n::tr_noop("{host} is not answering."),
     i18n::tr_noop("Try again")},
    {LoadFault::Interrupted, "interrupted", i18n::tr_noop("The connection was interrupted"),
     i18n::tr_noop("The connection to {host} ended before the page arrived."),
     i18n::tr_noop("This page cannot be reached"),
     i18n::tr_noop("The connection to {host} ended before the page arrived."), i18n::tr_noop("Try again")},
    {LoadFault::UntrustedCertificate, "certificate", i18n::tr_noop("The ERP server could not be verified"),
     i18n::tr_noop("The certificate that {host} presented is not the one this client trusts, so no connection was "
                   "made and nothing was sent. Please tell your administrator."),
     i18n::tr_noop("This page cannot be reached"),
     i18n::tr_noop("The certificate that {host} presented could not be verified, so no connection was made and "
                   "nothing was sent."),
     i18n::tr_noop("Try again")},
    {LoadFault::Crashed, "crashed", i18n::tr_noop("The page stopped working"),
     i18n::tr_noop("The page from {host} ended unexpectedly twice in a short time, so it was not reloaded again."),
     i18n::tr_noop("This page stopped working"),
     i18n::tr_noop("The page from {host} ended unexpectedly twice in a short time, so it was not reloaded again."),
     i18n::tr_noop("Reload")},
    // A failure without plain words of its own. The engine's description of it is a library's
    // text, which the page never shows: the glue writes it to standard error.
    {LoadFault::Other, "other", i18n::tr_noop("The page could not be loaded"),
     i18n::tr_noop("The page from {host} could not be loaded."), i18n::tr_noop("This page cannot be reached"),
     i18n::tr_noop("The page from {host} could not be loaded."), i18n::tr_noop("Try again")},
}};

const FaultWords& words_of(LoadFault fault) {
  for (const auto& words : kFaultWords) {
    if (words.fault == fault) return words;
  }
  return kFaultWords.back();
}

}  // namespace

bool is_failure(LoadFault fault) { return fault != LoadFault::Cancelled && fault != LoadFault::PolicyDecision; }

LoadFault classify_load_error(std::string_view domain, int code) {
  namespace e = load_errors;
  using Io = e::Io;
  // Only the engine's own cancellation is a user's or a newer load's doing.
  if (domain == e::kWebKitNetwork && code == e::kWebKitNetworkCancelled) return LoadFault::Cancelled;
  // A load in flight when the network process dies ends with GIO's "Operation was cancelled"
  // (for which the engine shows its own bare page) or with "WebKit encountered an internal
  // error" in the engine's private domain. Both are retried.
  if ((domain == e::kGioIo && code == static_cast<int>(Io::Cancelled)) ||
      (domain == e::kWebKitInternal && code == e::kWebKitInternalError)) {
    return LoadFault::Interrupted;
  }
  // A response turned into a download, a type the engine cannot show, a blocked port: the
  // engine's decisions, not failures of the server.
  if (domain == e::kWebKitPolicy || domain == e::kWebKitPlugin || domain == e::kWebKitDownload) {
    return LoadFault::PolicyDecision;
  }
  if (domain == e::kGioResolver) return LoadFault::NameNotFound;
  if (domain == e::kGioIo) {
    switch (static_cast<Io>(code)) {
      case Io::HostNotFound: return LoadFault::NameNotFound;
      case Io::TimedOut: return LoadFault::TimedOut;
      case Io::ConnectionRefused:
      case Io::HostUnreachable:
      case Io::NetworkUnreachable:
      case Io::ConnectionClosed:
      case Io::NotConnected:
        return LoadFault::Unreachable;
      default: break;
    }
  }
  return LoadFault::Other;
}

bool retries_by_itself(LoadFault fault) { return is_failure(fault) && fault != LoadFault::Crashed; }

ErrorPageText error_page_text(LoadFault fault, std::string_view host) {
  const auto& words = words_of(fault);
  // TRANSLATORS: stands for the server's name in the page's sentences when a page has none.
  const std::string name = host.empty() ? std::string(i18n::tr("the server")) : std::string(host);
  const std::string note =
      retries_by_itself(fault) ? std::string(i18n::tr("Quendal tries again by itself and as soon as the network is back."))
                               : std::string();
  return {words.kind, i18n::tr(words.erp_title), with_host(i18n::tr(words.erp_detail), name), i18n::tr(words.action),
          note, {}, {}};
}

ErrorPageText other_host_page_text(LoadFault fault, std::string_view host, std::string_view start_url) {
  const auto& words = words_of(fault);
  // TRANSLATORS: stands for the server's name in the page's sentences when a page has none.
  const std::string name = host.empty() ? std::string(i18n::tr("its server")) : std::string(host);
  // Said on every page of another server, so that no such page passes for the ERP's.
  const std::string detail = with_host(i18n::tr(words.other_detail), name) + " " + i18n::tr("This page is not part of the ERP.");
  return {words.kind, i18n::tr(words.other_title), detail, i18n::tr(words.action), "", i18n::tr("Back to the ERP"),
          std::string(start_url)};
}

std::string render_error_page(std::string_view page_template, const ErrorPageText& text, std::string_view host,
                              std::string_view url) {
  const auto value_of = [&](std::string_view name) -> std::optional<std::string_view> {
    if (name == "title") return text.title;
    if (name == "detail") return text.detail;
    if (name == "action") return text.action;
    if (name == "note") return text.note;
    if (name == "back") return text.back;
    if (name == "back_url") return text.back_url;
    if (name == "kind") return text.kind;
    // TRANSLATORS: the language tag of the error page's words (the language of this catalogue).
    if (name == "lang") return std::string_view(i18n::tr_in("error page language", "en"));
    // TRANSLATORS: on the error page, before the server's name.
    if (name == "server_label") return std::string_view(i18n::tr("Server:"));
    if (name == "host") return host;
    if (name == "url") return url;
    return std::nullopt;
  };
  return base::fill_placeholders(page_template, "{{", "}}", [&](std::string_view name) -> std::optional<std::string> {
    const auto value = value_of(name);
    return value ? std::optional<std::string>(escape_html(*value)) : std::nullopt;
  });
}

std::chrono::seconds RetrySchedule::pause_before(unsigned attempt) {
  return attempt < kPauses.size() ? kPauses[attempt] : kPauses.back();
}

std::chrono::seconds RetrySchedule::next() {
  const auto pause = pause_before(attempt_);
  if (attempt_ < kPauses.size()) ++attempt_;
  return pause;
}

bool CrashLoopGuard::should_reload(Clock::time_point now) {
  const bool looping = last_end_ && now - *last_end_ < kWindow;
  last_end_ = now;
  return !looping;
}

namespace {

// "host" or "host:port" as the page names it.
std::string shown_host(const std::optional<base::Url>& url) {
  if (!url || !url->has_host) return {};
  return url->port ? url->host + ":" + std::to_string(*url->port) : url->host;
}

bool is_network_url(const std::optional<base::Url>& url) {
  return url && (url->scheme == "https" || url->scheme == "http");
}

}  // namespace

RecoveryMachine::RecoveryMachine(RecoveryPolicy policy) : policy_(std::move(policy)) {
  if (const auto start = base::Url::parse(policy_.start_url); start && start->has_host) erp_origin_ = start->origin();
}

bool RecoveryMachine::is_erp_address(const ParsedUrl& url) const {
  return erp_origin_ && url && url->has_host && url->origin() == *erp_origin_;
}

std::vector<RecoveryAction> RecoveryMachine::handle(const RecoveryEvent& event) {
  Actions out;
  std::visit([&](const auto& e) { on(e, out); }, event);
  return out;
}

// Our page's own load is the one under its address while it is pending; any other load, even
// one that comes before ours has started, is the user's.
bool RecoveryMachine::is_error_page_load(const std::string& url) {
  if (!error_page_pending_) return false;
  if (url == error_page_url_) return true;
  error_page_pending_ = false;
  return false;
}

void RecoveryMachine::on(const LoadStarted& event, Actions& out) {
  if (is_error_page_load(event.url)) return;
  // Any other load, the user's or a retry's, replaces the error page: the retry that was due
  // would drag the user back from where they went.
  cancel(RecoveryTimer::Retry, out);
  // The crash page is never left by itself: this load is the user's, who asked for the page
  // again, so its next end is reloaded once more.
  if (crash_page_shown_) {
    crash_page_shown_ = false;
    guard_.reset();
  }
  stopping_ = false;
  arm_response_timer(event.url, base::Url::parse(event.url), out);
}

void RecoveryMachine::on(const LoadRedirected& event, Actions& out) {
  if (is_error_page_load(event.url)) return;
  cancel(RecoveryTimer::Response, out);
  arm_response_timer(event.url, base::Url::parse(event.url), out);
}

void RecoveryMachine::on(const ResponseStarted&, Actions& out) { cancel(RecoveryTimer::Response, out); }

void RecoveryMachine::on(const LoadCommitted& event, Actions& out) {
  cancel(RecoveryTimer::Response, out);
  stopping_ = false;
  if (is_error_page_load(event.url)) {
    error_page_pending_ = false;
    return;
  }
  // A page of its own arrived: whatever failed before has recovered.
  failed_url_.clear();
  schedule_.reset();
  pin_renewed_ = false;
  cancel(RecoveryTimer::Retry, out);
}

void RecoveryMachine::on(const LoadFailed& event, Actions& out) {
  cancel(RecoveryTimer::Response, out);
  if (stopping_) {
    // The end of the load that was stopped for not answering, however the engine names it.
    stopping_ = false;
    error_page_pending_ = false;
    const std::string& url = loading_url_.empty() ? event.url : loading_url_;
    show_error(LoadFault::TimedOut, url, base::Url::parse(url), out);
    return;
  }
  // A replaced load of our page itself leaves nothing of ours loading.
  error_page_pending_ = false;
  if (!is_failure(event.fault)) return;  // the engine's own handling
  show_error(event.fault, event.url, base::Url::parse(event.url), out);
}

void RecoveryMachine::on(const TlsFailed& event, Actions& out) {
  cancel(RecoveryTimer::Response, out);
  stopping_ = false;
  error_page_pending_ = false;
  // A network process started after a crash has forgotten the certificates allowed for hosts.
  // Exactly the pinned certificate on exactly the pinned host is allowed again, once per load.
  const auto url = base::Url::parse(event.url);
  if (!policy_.pinned_host.empty() && url && url->host == policy_.pinned_host && event.certificate_is_pinned &&
      !pin_renewed_) {
    pin_renewed_ = true;
    out.push_back(RenewPin{policy_.pinned_host});
    out.push_back(LoadUrl{event.url});
    return;
  }
  show_error(LoadFault::UntrustedCertificate, event.url, url, out);
}

void RecoveryMachine::on(const WebProcessEnded& event, Actions& out) {
  // An ending that the program asked for is not a crash; an exceeded memory limit is handled
  // like one.
  if (event.how == ProcessEnd::ByProgram || event.url.empty()) return;
  cancel(RecoveryTimer::Response, out);
  stopping_ = false;
  if (guard_.should_reload(event.at)) {
    // A fresh GET of the page the user was on: the session is in the cookies. A reload could
    // repeat a form's POST.
    out.push_back(LoadUrl{event.url});
  } else {
    show_error(LoadFault::Crashed, event.url, base::Url::parse(event.url), out);
  }
}

void RecoveryMachine::on(const NetworkChanged& event, Actions& out) {
  if (!event.available || !retry_armed_ || failed_url_.empty()) return;
  cancel(RecoveryTimer::Retry, out);
  retry(out);
}

void RecoveryMachine::on(const TimerDue& event, Actions& out) {
  switch (event.timer) {
    case RecoveryTimer::Retry:
      if (!retry_armed_) return;  // cancelled while it was being delivered
      retry_armed_ = false;
      retry(out);
      return;
    case RecoveryTimer::Response:
      if (!response_armed_) return;
      response_armed_ = false;
      // The stopped load ends in a failure, which then shows our page: showing it now would
      // race with that end.
      stopping_ = true;
      out.push_back(StopLoad{});
      return;
  }
}

void RecoveryMachine::show_error(LoadFault fault, const std::string& url, const ParsedUrl& parsed, Actions& out) {
  const std::string host = shown_host(parsed);
  const bool erp = is_erp_address(parsed);
  const auto text = erp ? error_page_text(fault, host) : other_host_page_text(fault, host, policy_.start_url);
  cancel(RecoveryTimer::Retry, out);
  error_page_pending_ = true;
  error_page_url_ = url;
  crash_page_shown_ = fault == LoadFault::Crashed;
  out.push_back(ShowErrorPage{render_error_page(policy_.page_template, text, host, url), url});

  // Only the ERP's own addresses come back by themselves: another server's page is the user's
  // to try again, and a crash loop waits for the user too.
  if (!erp || !retries_by_itself(fault)) {
    failed_url_.clear();
    return;
  }
  if (url != failed_url_) {
    failed_url_ = url;
    schedule_.reset();
  }
  retry_armed_ = true;
  out.push_back(StartTimer{RecoveryTimer::Retry, schedule_.next()});
}

void RecoveryMachine::arm_response_timer(const std::string& url, const ParsedUrl& parsed, Actions& out) {
  loading_url_ = url;
  if (!is_network_url(parsed)) return;  // the app's own pages and documents of no server answer at once
  response_armed_ = true;
  out.push_back(StartTimer{RecoveryTimer::Response, policy_.response_timeout});
}

void RecoveryMachine::cancel(RecoveryTimer timer, Actions& out) {
  bool& armed = timer == RecoveryTimer::Retry ? retry_armed_ : response_armed_;
  if (!armed) return;
  armed = false;
  out.push_back(CancelTimer{timer});
}

void RecoveryMachine::retry(Actions& out) {
  if (failed_url_.empty()) return;
  pin_renewed_ = false;
  out.push_back(LoadUrl{failed_url_});
}

}  // namespace quendal::shell
