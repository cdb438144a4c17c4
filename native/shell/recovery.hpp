#pragma once
// What the window does when a page cannot be shown: which load failures count, the words of the
// error page for each kind, when to retry by itself, and when a crashing page stops being
// reloaded. Plain values only; the engine glue maps the engine's errors and timers onto these.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/url.hpp"

namespace quendal::shell {

// Why a page could not be shown, as far as the user needs to know.
enum class LoadFault {
  Cancelled,           // a newer load replaced it, or it was stopped: not a failure
  PolicyDecision,      // the engine turned it into a download or refused to show it: not a failure
  Unreachable,         // connection refused, reset, host or network unreachable
  NameNotFound,        // the host name could not be looked up
  TimedOut,            // the server did not answer in time (the engine's time-out or ours)
  Interrupted,         // the engine's own connection ended under the load (its network process died)
  UntrustedCertificate,
  Other,
  Crashed,             // the page's process ended again and again
};

// Whether the program shows its own page for the fault (cancelled loads and the engine's policy
// decisions keep the engine's handling).
bool is_failure(LoadFault fault);

// The error domains of a failed load by the names of their quarks, and the codes told apart in
// them. The values are the engine's and GIO's; the glue checks the codes against their headers.
namespace load_errors {
inline constexpr std::string_view kWebKitNetwork = "WebKitNetworkError";
inline constexpr std::string_view kWebKitPolicy = "WebKitPolicyError";
inline constexpr std::string_view kWebKitPlugin = "WebKitPluginError";
inline constexpr std::string_view kWebKitDownload = "WebKitDownloadError";
// The engine's private domain (WebKitGTK 2.50), whose only public trace is its name.
inline constexpr std::string_view kWebKitInternal = "WebKitErrorDomain";
inline constexpr std::string_view kGioIo = "g-io-error-quark";
inline constexpr std::string_view kGioResolver = "g-resolver-error-quark";

inline constexpr int kWebKitNetworkCancelled = 302;
inline constexpr int kWebKitInternalError = 300;
enum class Io : int {
  Cancelled = 19,
  TimedOut = 24,
  HostNotFound = 28,
  HostUnreachable = 37,
  NetworkUnreachable = 38,
  ConnectionRefused = 39,
  ConnectionClosed = 44,
  NotConnected = 45,
};
}  // namespace load_errors

// The fault of a load that failed with the error `code` of the domain named `domain`.
LoadFault classify_load_error(std::string_view domain, int code);

// The words of the error page; every field is plain text (the page template escapes it).
struct ErrorPageText {
  std::string kind;    // a stable word for the fault ("unreachable", "certificate", …)
  std::string title;
  std::string detail;
  std::string action;  // the button
  std::string note;    // about retrying by itself; empty when it does not
  std::string back;    // the second button, back to the ERP's start page; empty when there is none
  std::string back_url;
};

// The texts for `fault` on `host`, the ERP's own server. They are plain words only: the engine's
// own description of a failure is a library's text, which goes to standard error, never the page.
ErrorPageText error_page_text(LoadFault fault, std::string_view host);

// The texts for `fault` on a page of another server: they say that this page cannot be reached,
// name its host, never speak for the ERP, and offer the way back to `start_url`. Such a page is
// not retried by itself.
ErrorPageText other_host_page_text(LoadFault fault, std::string_view host, std::string_view start_url);

// Whether the view retries a failed load by itself (a crash loop waits for the user).
bool retries_by_itself(LoadFault fault);

// Fills the error page template: each "{{name}}" of title, detail, host, action, note, back,
// back_url, kind and url becomes the HTML-escaped value, "{{lang}}" the language tag of the
// page's words and "{{server_label}}" the word before the server's name, both in the user's
// language; unknown names stay as they are.
std::string render_error_page(std::string_view page_template, const ErrorPageText& text, std::string_view host,
                              std::string_view url);

// The pauses between automatic retries of one failed load: 1, 2, 5, 10, 30 s, then 30 s for
// ever. A report that the network came back makes the next retry due at once.
class RetrySchedule {
 public:
  // The pause before retry number `attempt` (0 for the first retry).
  static std::chrono::seconds pause_before(unsigned attempt);

  // The pause before the next retry; advances the schedule.
  std::chrono::seconds next();
  void reset() { attempt_ = 0; }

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

// How long a main-frame load may wait for the first byte of its response before it is stopped
// and shown as a server that is not answering. A response that has started is never cut.
inline constexpr std::chrono::milliseconds kResponseTimeout{30'000};

// --- The recovery of one web view as a state machine -------------------------------------------
//
// The glue turns the engine's signals into these events and performs the actions that come
// back, in order. Nothing here touches the engine, so every transition is a unit test.

enum class RecoveryTimer {
  Retry,     // the automatic retry of the failed ERP page
  Response,  // the main-frame load's wait for its response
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
using RecoveryEvent = std::variant<LoadStarted, LoadRedirected, ResponseStarted, LoadCommitted, LoadFailed, TlsFailed,
                                   WebProcessEnded, NetworkChanged, TimerDue>;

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
using RecoveryAction = std::variant<ShowErrorPage, LoadUrl, StartTimer, CancelTimer, RenewPin, StopLoad>;

struct RecoveryPolicy {
  // The ERP page the view starts on: its origin is the ERP's own address (the only one retried
  // by itself), and the other hosts' pages lead back to it.
  std::string start_url;
  // The host the pinned certificate is allowed for; empty when none is pinned.
  std::string pinned_host;
  std::string page_template;
  std::chrono::milliseconds response_timeout = kResponseTimeout;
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

  // The engine tests shorten the wait for a response; the program never calls it.
  void set_response_timeout(std::chrono::milliseconds timeout) { policy_.response_timeout = timeout; }

 private:
  using Actions = std::vector<RecoveryAction>;
  void on(const LoadStarted& event, Actions& out);
  void on(const LoadRedirected& event, Actions& out);
  void on(const ResponseStarted& event, Actions& out);
  void on(const LoadCommitted& event, Actions& out);
  void on(const LoadFailed& event, Actions& out);
  void on(const TlsFailed& event, Actions& out);
  void on(const WebProcessEnded& event, Actions& out);
  void on(const NetworkChanged& event, Actions& out);
  void on(const TimerDue& event, Actions& out);

  // Each event's address is parsed once, and the parsed form handed down with it.
  bool is_error_page_load(const std::string& url);
  void show_error(LoadFault fault, const std::string& url, const ParsedUrl& parsed, Actions& out);
  void arm_response_timer(const std::string& url, const ParsedUrl& parsed, Actions& out);
  void cancel(RecoveryTimer timer, Actions& out);
  void retry(Actions& out);

  RecoveryPolicy policy_;
  std::optional<std::string> erp_origin_;
  RetrySchedule schedule_;
  CrashLoopGuard guard_;
  std::string failed_url_;   // the ERP page the retries bring back; empty when none is due
  std::string loading_url_;  // the main-frame load waiting for its response
  bool retry_armed_ = false;
  bool response_armed_ = false;
  bool error_page_pending_ = false;  // our page was asked for and has not committed yet
  std::string error_page_url_;       // the address our page is shown under
  bool crash_page_shown_ = false;    // our last page is the crash page: the next load is the user's
  bool stopping_ = false;            // a load was stopped for not answering; its end shows our page
  bool pin_renewed_ = false;         // once per load, so that a pin that does not take cannot loop
};

}  // namespace quendal::shell
