#pragma once
// What the window does when a page cannot be shown or waits for its server: when to show our
// page (shell/error_pages.hpp has its words), when to retry by itself and how long to wait,
// when a load waits too long, and when a crashing page stops being reloaded. Plain values only;
// the engine glue maps the engine's errors and timers onto these.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/url.hpp"
#include "shell/error_pages.hpp"

namespace quendal::shell {

// The waits between automatic retries of a failed load: exponential back-off with full jitter.
// Retry n waits a random time between 0 and min(cap, base × 2^n), so that the desks of a whole
// company, cut off together, do not come back in the same second.
class RetryBackoff {
 public:
  static constexpr std::chrono::milliseconds kBase{2'000};
  static constexpr std::chrono::milliseconds kCap{60'000};

  // The longest wait before retry number `attempt` (0 for the first retry).
  static std::chrono::milliseconds ceiling(unsigned attempt);

  // The wait before the next retry for a draw `unit` in [0, 1); advances the schedule.
  std::chrono::milliseconds next(double unit);
  void reset() { attempt_ = 0; }
  unsigned attempt() const { return attempt_; }

 private:
  unsigned attempt_ = 0;
};

// Decides whether an ended page process is reloaded: yes, unless the previous end was within
// the window (two ends in 30 s mean the page crashes the engine, and reloading would loop).
class CrashLoopGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{30};

  // Records an end at `now`; true when the page should be reloaded.
  bool should_reload(Clock::time_point now);
  // The user asked for the page again: the next end counts as the first.
  void reset() { last_end_.reset(); }

 private:
  std::optional<Clock::time_point> last_end_;
};

// How long a main-frame GET or HEAD may wait for the first byte of its response before we stop
// it and show a server that is not answering: a mainstream browser's own limit. A form (any other
// method) is never cut by us, and a response that has started is never cut.
inline constexpr std::chrono::milliseconds kResponseLimit{300'000};
// How long a load waits for its response before the window shows that it waits.
inline constexpr std::chrono::milliseconds kWaitingShownAfter{10'000};
// How long a page of its own must stay up before the retry schedule starts again from its
// shortest wait: a redirect loop or a page that fails right after loading cannot reset it.
inline constexpr std::chrono::milliseconds kStableAfter{30'000};
// When the network comes back, the retry that was due comes after a random wait up to this.
inline constexpr std::chrono::milliseconds kNetworkBackSpread{10'000};

// --- The recovery of one web view as a state machine -------------------------------------------
//
// The glue turns the engine's signals into these events and performs the actions that come
// back, in order. Nothing here touches the engine, the clock or a random source of its own
// choosing, so every transition is a unit test and a fleet of machines runs on a virtual clock.

enum class RecoveryTimer {
  Retry,     // the automatic retry of the failed ERP page
  Response,  // the main-frame GET's limit on the wait for its response
  Waiting,   // the wait before the waiting bar shows, then each tick of its count
};

// A navigation the engine is about to start, with its request's method: the main-frame load
// that starts next is a form when its method is anything but GET and HEAD.
struct NavigationRequested {
  std::string url;
  std::string method;
};
struct LoadStarted {
  std::string url;
};
// The server answered with a redirect: the new request waits for its own response.
struct LoadRedirected {
  std::string url;
};
// The main frame's response has started (its headers arrived).
struct ResponseStarted {};
struct LoadCommitted {
  std::string url;
};
struct LoadFailed {
  LoadFault fault;
  std::string url;
};
// The server's certificate was not trusted; `certificate_is_pinned` says whether it is exactly
// the pinned certificate.
struct TlsFailed {
  std::string url;
  bool certificate_is_pinned = false;
};
enum class ProcessEnd { Crashed, ExceededMemory, ByProgram };
struct WebProcessEnded {
  ProcessEnd how;
  std::string url;  // the view's page when it ended
  std::chrono::steady_clock::time_point at;
};
struct NetworkChanged {
  bool available;
};
struct TimerDue {
  RecoveryTimer timer;
};
// The user chose "Stop" on the waiting bar.
struct StopChosen {};
using RecoveryEvent = std::variant<NavigationRequested, LoadStarted, LoadRedirected, ResponseStarted, LoadCommitted,
                                   LoadFailed, TlsFailed, WebProcessEnded, NetworkChanged, TimerDue, StopChosen>;

// Our page for a failed load, shown under the failed page's address: the view stays on that
// origin (a remote page may call no command) and the page's "Try again" loads that address.
struct ShowErrorPage {
  std::string html;
  std::string url;
};
// A fresh GET of `url`, started on the next loop turn (never from inside the engine's signal).
struct LoadUrl {
  std::string url;
};
struct StartTimer {
  RecoveryTimer timer;
  std::chrono::milliseconds after;
};
struct CancelTimer {
  RecoveryTimer timer;
};
// Allows the pinned certificate for `host` again (a new network process has forgotten it).
struct RenewPin {
  std::string host;
};
// Stops the main frame's load in flight.
struct StopLoad {};
// Shows the waiting bar with `text` and a "Stop" button, or updates its words.
struct ShowWaiting {
  std::string text;
};
struct HideWaiting {};
using RecoveryAction =
    std::variant<ShowErrorPage, LoadUrl, StartTimer, CancelTimer, RenewPin, StopLoad, ShowWaiting, HideWaiting>;

struct RecoveryPolicy {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // A uniform draw in [0, 1).
  using Draw = std::function<double()>;

  // The ERP page the view starts on: its origin is the ERP's own address (the only one retried
  // by itself), and the other hosts' pages lead back to it.
  std::string start_url{};
  // The host the pinned certificate is allowed for; empty when none is pinned.
  std::string pinned_host{};
  std::string page_template{};
  std::chrono::milliseconds response_limit = kResponseLimit;
  std::chrono::milliseconds waiting_shown_after = kWaitingShownAfter;
  Clock clock = std::chrono::steady_clock::now;
  Draw draw{};  // empty: a generator of the machine's own, seeded from the system
};

class RecoveryMachine {
 public:
  explicit RecoveryMachine(RecoveryPolicy policy);

  // The actions for `event`, to be performed in order.
  std::vector<RecoveryAction> handle(const RecoveryEvent& event);

  // Whether `url` (parsed; nothing for an address that does not parse) is one of the ERP's own
  // addresses: the start page's origin.
  using ParsedUrl = std::optional<base::Url>;
  bool is_erp_address(const ParsedUrl& url) const;

  // The engine tests shorten the waits; the program never calls these.
  void set_response_limit(std::chrono::milliseconds limit) { policy_.response_limit = limit; }
  void set_waiting_shown_after(std::chrono::milliseconds after) { policy_.waiting_shown_after = after; }

  // Where the view stands, for whoever reads the machine (tests, and the glue's test seams).
  enum class State {
    Idle,          // a page of its own is shown, or nothing loads
    Waiting,       // a main-frame load waits for its server's answer
    Answered,      // its answer has started and is arriving
    Stopping,      // we or the user stopped the load; its end decides what is shown
    ErrorShown,    // our page is shown (or about to be), no retry due
    RetryDue,      // our page is shown and an automatic retry is due
  };
  State state() const;

 private:
  using Actions = std::vector<RecoveryAction>;
  void on(const NavigationRequested& event, Actions& out);
  void on(const LoadStarted& event, Actions& out);
  void on(const LoadRedirected& event, Actions& out);
  void on(const ResponseStarted& event, Actions& out);
  void on(const LoadCommitted& event, Actions& out);
  void on(const LoadFailed& event, Actions& out);
  void on(const TlsFailed& event, Actions& out);
  void on(const WebProcessEnded& event, Actions& out);
  void on(const NetworkChanged& event, Actions& out);
  void on(const TimerDue& event, Actions& out);
  void on(const StopChosen& event, Actions& out);

  // The main-frame load in flight: from its start to its commit or its end.
  struct Load {
    std::string url;
    ParsedUrl parsed;
    bool form = false;      // its method is neither GET nor HEAD: never cut, retried or repeated
    bool answered = false;  // its response has started
    std::chrono::steady_clock::time_point sent_at;
    enum class Stop { None, ByUs, ByUser } stop = Stop::None;
  };

  bool is_error_page_load(const std::string& url);
  static bool is_form(const NavigationRequested& request);
  const NavigationRequested* requested_form() const;
  void begin_load(const std::string& url, bool form, Actions& out);
  void end_load(Actions& out);
  void end_waiting(Actions& out);  // the waiting bar's timer and the bar itself
  void show_error(LoadFault fault, const std::string& url, const ParsedUrl& parsed, bool may_retry, Actions& out);
  void show_form_page(const std::string& url, const ParsedUrl& parsed, bool stopped, Actions& out);
  void show_page(const ErrorPageText& text, const std::string& url, const ParsedUrl& parsed, Actions& out);
  void arm_retry(std::chrono::milliseconds after, Actions& out);
  void show_waiting(Actions& out);
  void cancel(RecoveryTimer timer, Actions& out);
  void retry(Actions& out);
  double draw();

  RecoveryPolicy policy_;
  std::optional<std::string> erp_origin_;
  RetryBackoff backoff_;
  CrashLoopGuard guard_;
  std::vector<NavigationRequested> requested_;  // the latest navigations not yet started
  std::optional<Load> load_;
  std::string failed_url_;   // the ERP page the retries bring back; empty when none is due
  bool timers_[3] = {false, false, false};  // which of the RecoveryTimers run
  bool waiting_shown_ = false;
  bool network_retry_ = false;       // the retry that is due was moved by the network coming back
  bool error_page_pending_ = false;  // our page was asked for and has not committed yet
  std::string error_page_url_;       // the address our page is shown under
  bool error_page_shown_ = false;    // our page is what the view shows
  bool crash_page_shown_ = false;    // our last page is the crash page: the next load is the user's
  bool pin_renewed_ = false;         // once per load, so that a pin that does not take cannot loop
  std::optional<std::chrono::steady_clock::time_point> up_since_;  // a page of its own committed
  std::chrono::steady_clock::time_point retry_due_at_{};
};

}  // namespace quendal::shell
