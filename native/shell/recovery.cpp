#include "shell/recovery.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "base/url.hpp"

namespace quendal::shell {

std::chrono::milliseconds RetryBackoff::ceiling(unsigned attempt) {
  // 2^5 × the base is past the cap already: no shift can overflow.
  if (attempt >= 5) return kCap;
  return std::min<std::chrono::milliseconds>(kCap, kBase * (1LL << attempt));
}

std::chrono::milliseconds RetryBackoff::next(double unit) {
  const auto limit = ceiling(attempt_);
  if (attempt_ < 5) ++attempt_;
  const double share = std::clamp(unit, 0.0, 1.0);
  return std::chrono::milliseconds(static_cast<long long>(share * static_cast<double>(limit.count())));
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
  if (!policy_.clock) policy_.clock = std::chrono::steady_clock::now;
  if (!policy_.draw) {
    auto generator = std::make_shared<std::mt19937_64>(std::random_device{}());
    policy_.draw = [generator] { return std::uniform_real_distribution<double>(0.0, 1.0)(*generator); };
  }
}

bool RecoveryMachine::is_erp_address(const ParsedUrl& url) const {
  return erp_origin_ && url && url->has_host && url->origin() == *erp_origin_;
}

std::vector<RecoveryAction> RecoveryMachine::handle(const RecoveryEvent& event) {
  Actions out;
  std::visit([&](const auto& e) { on(e, out); }, event);
  return out;
}

RecoveryMachine::State RecoveryMachine::state() const {
  if (load_) {
    if (load_->stop != Load::Stop::None) return State::Stopping;
    return load_->answered ? State::Answered : State::Waiting;
  }
  if (timers_[static_cast<int>(RecoveryTimer::Retry)]) return State::RetryDue;
  if (error_page_pending_ || error_page_shown_) return State::ErrorShown;
  return State::Idle;
}

// Our page's own load is the one under its address while it is pending; any other load, even
// one that comes before ours has started, is the user's.
bool RecoveryMachine::is_error_page_load(const std::string& url) {
  if (!error_page_pending_) return false;
  if (url == error_page_url_) return true;
  error_page_pending_ = false;
  return false;
}

bool RecoveryMachine::is_form(const NavigationRequested& request) {
  const std::string method = base::ascii_lowercase(request.method);
  return method != "get" && method != "head";
}

// The form among the navigations asked about since the last load started, if any. The view's
// address at a load's start is still the page the form was on, and frames' navigations come
// here too: any form among them makes the load a form, the safe reading (it is never cut or
// repeated).
const NavigationRequested* RecoveryMachine::requested_form() const {
  for (auto it = requested_.rbegin(); it != requested_.rend(); ++it) {
    if (is_form(*it)) return &*it;
  }
  return nullptr;
}

void RecoveryMachine::on(const NavigationRequested& event, Actions&) {
  // Frames' navigations come here too: a few are kept, the main frame's start takes its own.
  constexpr std::size_t kKept = 8;
  if (requested_.size() == kKept) requested_.erase(requested_.begin());
  requested_.push_back(event);
}

void RecoveryMachine::on(const LoadStarted& event, Actions& out) {
  const auto* form = requested_form();
  const std::string form_url = form ? form->url : std::string();
  requested_.clear();
  if (is_error_page_load(event.url)) return;
  // Any other load, the user's or a retry's, replaces the error page: the retry that was due
  // would drag the user back from where they went.
  cancel(RecoveryTimer::Retry, out);
  network_retry_ = false;
  error_page_shown_ = false;
  // The crash page is never left by itself: this load is the user's, who asked for the page
  // again, so its next end is reloaded once more.
  if (crash_page_shown_) {
    crash_page_shown_ = false;
    guard_.reset();
  }
  begin_load(form_url.empty() ? event.url : form_url, !form_url.empty(), out);
}

void RecoveryMachine::begin_load(const std::string& url, bool form, Actions& out) {
  end_load(out);
  auto parsed = base::Url::parse(url);
  if (!is_network_url(parsed)) return;  // the app's own pages and documents of no server answer at once
  load_ = Load{url, std::move(parsed), form, false, policy_.clock(), Load::Stop::None};
  timers_[static_cast<int>(RecoveryTimer::Waiting)] = true;
  out.push_back(StartTimer{RecoveryTimer::Waiting, policy_.waiting_shown_after});
  // A form waits as long as the engine does: the server may be doing the work.
  if (!form) {
    timers_[static_cast<int>(RecoveryTimer::Response)] = true;
    out.push_back(StartTimer{RecoveryTimer::Response, policy_.response_limit});
  }
}

void RecoveryMachine::end_load(Actions& out) {
  cancel(RecoveryTimer::Response, out);
  end_waiting(out);
  load_.reset();
}

void RecoveryMachine::end_waiting(Actions& out) {
  cancel(RecoveryTimer::Waiting, out);
  if (!waiting_shown_) return;
  waiting_shown_ = false;
  out.push_back(HideWaiting{});
}

void RecoveryMachine::on(const LoadRedirected& event, Actions& out) {
  if (!load_ || is_error_page_load(event.url)) return;
  // A redirect's new request is asked about as a navigation: a 303 after a POST is a GET. One
  // that was not asked about keeps the method it had.
  const auto asked = std::find_if(requested_.rbegin(), requested_.rend(), [&](const auto& r) { return r.url == event.url; });
  if (asked != requested_.rend()) load_->form = is_form(*asked);
  requested_.clear();
  load_->url = event.url;
  load_->parsed = base::Url::parse(event.url);
  load_->answered = false;
  cancel(RecoveryTimer::Response, out);
  if (!load_->form) {
    timers_[static_cast<int>(RecoveryTimer::Response)] = true;
    out.push_back(StartTimer{RecoveryTimer::Response, policy_.response_limit});
  }
}

void RecoveryMachine::on(const ResponseStarted&, Actions& out) {
  if (!load_) return;
  load_->answered = true;
  cancel(RecoveryTimer::Response, out);
  end_waiting(out);
}

void RecoveryMachine::on(const LoadCommitted& event, Actions& out) {
  const bool ours = is_error_page_load(event.url);
  end_load(out);
  if (ours) {
    error_page_pending_ = false;
    error_page_shown_ = true;
    return;
  }
  // A page of its own arrived: whatever failed before has recovered. The retry schedule starts
  // again from its shortest wait only once this page has stayed up for a while.
  error_page_shown_ = false;
  failed_url_.clear();
  pin_renewed_ = false;
  network_retry_ = false;
  cancel(RecoveryTimer::Retry, out);
  up_since_ = policy_.clock();
}

void RecoveryMachine::on(const LoadFailed& event, Actions& out) {
  const std::optional<Load> load = std::move(load_);
  end_load(out);
  // A replaced load of our page itself leaves nothing of ours loading.
  error_page_pending_ = false;
  if (load && load->stop == Load::Stop::ByUs) {
    // The end of the load that was stopped for not answering, however the engine names it.
    show_error(LoadFault::TimedOut, load->url, load->parsed, false, out);
    return;
  }
  if (load && load->stop == Load::Stop::ByUser) {
    // A page the user stopped keeps what was shown before, as a browser's stop does, unless it
    // was a form: then the user is told that it may have reached the server.
    if (load->form) show_form_page(load->url, load->parsed, true, out);
    return;
  }
  if (!is_failure(event.fault)) return;  // the engine's own handling
  if (load && load->form) {
    show_form_page(event.url, base::Url::parse(event.url), false, out);
    return;
  }
  show_error(event.fault, event.url, base::Url::parse(event.url), !load || !load->answered, out);
}

void RecoveryMachine::on(const TlsFailed& event, Actions& out) {
  const std::optional<Load> load = std::move(load_);
  end_load(out);
  error_page_pending_ = false;
  const bool form = load && load->form;
  // A network process started after a crash has forgotten the certificates allowed for hosts.
  // Exactly the pinned certificate on exactly the pinned host is allowed again, once per load.
  // A form is not sent again: its user sends it again from the form.
  const auto url = base::Url::parse(event.url);
  if (!policy_.pinned_host.empty() && url && url->host == policy_.pinned_host && event.certificate_is_pinned &&
      !pin_renewed_) {
    pin_renewed_ = true;
    out.push_back(RenewPin{policy_.pinned_host});
    if (form) {
      show_form_page(event.url, url, false, out);
    } else {
      out.push_back(LoadUrl{event.url});
    }
    return;
  }
  show_error(LoadFault::UntrustedCertificate, event.url, url, !form, out);
}

void RecoveryMachine::on(const WebProcessEnded& event, Actions& out) {
  // An ending that the program asked for is not a crash; an exceeded memory limit is handled
  // like one.
  if (event.how == ProcessEnd::ByProgram || event.url.empty()) return;
  const std::optional<Load> load = std::move(load_);
  end_load(out);
  if (load && load->form) {
    // The form in flight is never loaded again, and never as a GET.
    show_form_page(load->url, load->parsed, false, out);
    return;
  }
  if (guard_.should_reload(event.at)) {
    // A fresh GET of the page the user was on: the session is in the cookies. A reload could
    // repeat a form's POST.
    out.push_back(LoadUrl{event.url});
  } else {
    show_error(LoadFault::Crashed, event.url, base::Url::parse(event.url), false, out);
  }
}

void RecoveryMachine::on(const NetworkChanged& event, Actions& out) {
  if (!event.available || network_retry_ || failed_url_.empty() ||
      !timers_[static_cast<int>(RecoveryTimer::Retry)]) {
    return;
  }
  // Once per failure, and after a random wait: every desk of an office sees its network come
  // back in the same second.
  network_retry_ = true;
  const auto after = std::chrono::milliseconds(
      static_cast<long long>(std::clamp(draw(), 0.0, 1.0) * static_cast<double>(kNetworkBackSpread.count())));
  if (policy_.clock() + after >= retry_due_at_) return;  // the retry that is due comes sooner
  cancel(RecoveryTimer::Retry, out);
  arm_retry(after, out);
}

void RecoveryMachine::on(const TimerDue& event, Actions& out) {
  bool& armed = timers_[static_cast<int>(event.timer)];
  if (!armed) return;  // cancelled while it was being delivered
  armed = false;
  switch (event.timer) {
    case RecoveryTimer::Retry:
      network_retry_ = false;
      retry(out);
      return;
    case RecoveryTimer::Response:
      if (!load_ || load_->form || load_->answered || load_->stop != Load::Stop::None) return;
      // The stopped load ends in a failure, which then shows our page: showing it now would
      // race with that end.
      load_->stop = Load::Stop::ByUs;
      out.push_back(StopLoad{});
      return;
    case RecoveryTimer::Waiting:
      if (!load_ || load_->answered || load_->stop != Load::Stop::None) return;
      show_waiting(out);
      return;
  }
}

void RecoveryMachine::on(const StopChosen&, Actions& out) {
  if (!load_ || load_->stop != Load::Stop::None) return;
  load_->stop = Load::Stop::ByUser;
  cancel(RecoveryTimer::Response, out);
  end_waiting(out);
  out.push_back(StopLoad{});
}

// The bar's count in whole seconds, its next tick at the next whole second of the wait.
void RecoveryMachine::show_waiting(Actions& out) {
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(policy_.clock() - load_->sent_at);
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(waited);
  out.push_back(ShowWaiting{waiting_text(shown_host(load_->parsed), is_erp_address(load_->parsed), whole)});
  waiting_shown_ = true;
  timers_[static_cast<int>(RecoveryTimer::Waiting)] = true;
  out.push_back(StartTimer{RecoveryTimer::Waiting, std::chrono::milliseconds(1000) - (waited - whole)});
}

void RecoveryMachine::show_page(const ErrorPageText& text, const std::string& url, const ParsedUrl& parsed,
                                Actions& out) {
  cancel(RecoveryTimer::Retry, out);
  network_retry_ = false;
  error_page_pending_ = true;
  error_page_url_ = url;
  crash_page_shown_ = false;
  // A failure ends the page's time up: the schedule starts afresh only after a page that stayed.
  if (up_since_ && policy_.clock() - *up_since_ >= kStableAfter) backoff_.reset();
  up_since_.reset();
  out.push_back(ShowErrorPage{render_error_page(policy_.page_template, text, shown_host(parsed), url), url});
}

void RecoveryMachine::show_error(LoadFault fault, const std::string& url, const ParsedUrl& parsed, bool may_retry,
                                 Actions& out) {
  const std::string host = shown_host(parsed);
  const bool erp = is_erp_address(parsed);
  // Only the ERP's own addresses come back by themselves: another server's page is the user's
  // to try again, and so is a load that got an answer or must not be repeated.
  const bool retries = erp && may_retry && retries_by_itself(fault);
  auto text = erp ? error_page_text(fault, host) : other_host_page_text(fault, host, policy_.start_url);
  if (!retries) text.note.clear();
  show_page(text, url, parsed, out);
  crash_page_shown_ = fault == LoadFault::Crashed;
  if (!retries) {
    failed_url_.clear();
    return;
  }
  failed_url_ = url;
  arm_retry(backoff_.next(draw()), out);
}

void RecoveryMachine::show_form_page(const std::string& url, const ParsedUrl& parsed, bool stopped, Actions& out) {
  show_page(form_page_text(shown_host(parsed), is_erp_address(parsed), stopped, policy_.start_url), url, parsed, out);
  failed_url_.clear();
}

void RecoveryMachine::arm_retry(std::chrono::milliseconds after, Actions& out) {
  timers_[static_cast<int>(RecoveryTimer::Retry)] = true;
  retry_due_at_ = policy_.clock() + after;
  out.push_back(StartTimer{RecoveryTimer::Retry, after});
}

void RecoveryMachine::cancel(RecoveryTimer timer, Actions& out) {
  bool& armed = timers_[static_cast<int>(timer)];
  if (!armed) return;
  armed = false;
  out.push_back(CancelTimer{timer});
}

void RecoveryMachine::retry(Actions& out) {
  if (failed_url_.empty()) return;
  pin_renewed_ = false;
  out.push_back(LoadUrl{failed_url_});
}

double RecoveryMachine::draw() { return policy_.draw(); }

}  // namespace quendal::shell
