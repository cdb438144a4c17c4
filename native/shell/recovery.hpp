#pragma once
// What the window does when a page cannot be shown: which load failures count, the words of the
// error page for each kind, when to retry by itself, and when a crashing page stops being
// reloaded. Plain values only; the engine glue maps the engine's errors and timers onto these.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quendal::shell {

// Why a page could not be shown, as far as the user needs to know.
enum class LoadFault {
  Cancelled,           // a newer load replaced it, or it was stopped: not a failure
  PolicyDecision,      // the engine turned it into a download or refused to show it: not a failure
  Unreachable,         // connection refused, reset, host or network unreachable
  NameNotFound,        // the host name could not be looked up
  TimedOut,            // the server did not answer in time
  Interrupted,         // the engine's own connection ended under the load (its network process died)
  UntrustedCertificate,
  Other,
  Crashed,             // the page's process ended again and again
};

// Whether the program shows its own page for the fault (cancelled loads and the engine's policy
// decisions keep the engine's handling).
bool is_failure(LoadFault fault);

// The words of the error page; every field is plain text (the page template escapes it).
struct ErrorPageText {
  std::string kind;    // a stable word for the fault ("unreachable", "certificate", …)
  std::string title;
  std::string detail;
  std::string action;  // the button
  std::string note;    // about retrying by itself; empty when it does not
};

// The texts for `fault` on `host`; `message` is the engine's own description, used only for
// faults without plain words of their own.
ErrorPageText error_page_text(LoadFault fault, std::string_view host, std::string_view message);

// Whether the view retries a failed load by itself (a crash loop waits for the user).
bool retries_by_itself(LoadFault fault);

// Fills the error page template: each "{{name}}" of title, detail, host, action, note, kind and
// url becomes the HTML-escaped value; unknown names stay as they are.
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

}  // namespace quendal::shell
