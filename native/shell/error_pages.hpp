#pragma once
// The words of the window's own pages and bars for a load that cannot be shown or waits: which
// load failures count and how the engine's errors read as faults, the error page for each fault
// on the ERP's server and on any other, the form page, the waiting bar's words, and the filling of
// the page's template. Plain values only.

#include <chrono>
#include <string>
#include <string_view>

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
  bool action_goes_back = false;  // the first button goes back in history instead of to the page's address
};

// The texts for `fault` on `host`, the ERP's own server. They are plain words only: the engine's
// own description of a failure is a library's text, which goes to standard error, never the page.
ErrorPageText error_page_text(LoadFault fault, std::string_view host);

// The texts for `fault` on a page of another server: they say that this page cannot be reached,
// name its host, never speak for the ERP, and offer the way back to `start_url`. Such a page is
// not retried by itself.
ErrorPageText other_host_page_text(LoadFault fault, std::string_view host, std::string_view start_url);

// Whether a failed GET of the ERP's own address is retried by itself: only when the request
// never reached a server that answered it (refused, unreachable, name not found, an untrusted
// certificate, the engine's own connection gone). A server that is slow, a redirect loop, an
// error of its own or a page that crashes the engine waits for the user.
bool retries_by_itself(LoadFault fault);

// Our page for a form (a POST or any method but GET and HEAD) whose answer never came: it may or
// may not have reached the server, so it is never sent again by us and never turned into a GET.
// "Back" returns to the form, the second button to `start_url`. `stopped` says the user stopped
// it; `erp` whether it went to the ERP's own address.
ErrorPageText form_page_text(std::string_view host, bool erp, bool stopped, std::string_view start_url);

// The words of the bar shown while a load waits for its server's answer: "Waiting for the ERP
// server (host)… 0:42", or for another server "Waiting for host… 0:42".
std::string waiting_text(std::string_view host, bool erp, std::chrono::seconds waited);
// "0:42", "12:05", "1:02:03".
std::string elapsed_text(std::chrono::seconds waited);

// Fills the error page template: each "{{name}}" of title, detail, host, action, note, back,
// back_url, kind and url becomes the HTML-escaped value, "{{lang}}" the language tag of the
// page's words and "{{server_label}}" the word before the server's name, both in the user's
// language; unknown names stay as they are.
std::string render_error_page(std::string_view page_template, const ErrorPageText& text, std::string_view host,
                              std::string_view url);

}  // namespace quendal::shell
