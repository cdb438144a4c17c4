#include "shell/recovery.hpp"

#include <array>

namespace quendal::shell {
namespace {

constexpr std::array<std::chrono::seconds, 5> kPauses{std::chrono::seconds{1}, std::chrono::seconds{2},
                                                       std::chrono::seconds{5}, std::chrono::seconds{10},
                                                       std::chrono::seconds{30}};

constexpr std::string_view kRetryNote = "Quendal tries again by itself and as soon as the network is back.";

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

}  // namespace

bool is_failure(LoadFault fault) { return fault != LoadFault::Cancelled && fault != LoadFault::PolicyDecision; }

bool retries_by_itself(LoadFault fault) { return is_failure(fault) && fault != LoadFault::Crashed; }

ErrorPageText error_page_text(LoadFault fault, std::string_view host, std::string_view message) {
  const std::string name = host.empty() ? std::string("the server") : std::string(host);
  const std::string note = retries_by_itself(fault) ? std::string(kRetryNote) : std::string();
  switch (fault) {
    case LoadFault::Unreachable:
      return {"unreachable", "The ERP server cannot be reached",
              "Quendal could not connect to " + name + ". The server may be down, or this computer may be offline.",
              "Try again", note};
    case LoadFault::NameNotFound:
      return {"name-not-found", "The ERP server's name was not found",
              "The name " + name + " could not be looked up. Check that this computer is connected to the network.",
              "Try again", note};
    case LoadFault::TimedOut:
      return {"timed-out", "The ERP server does not answer",
              name + " took too long to answer. The server may be busy or the network slow.", "Try again", note};
    case LoadFault::Interrupted:
      return {"interrupted", "The connection was interrupted",
              "The connection to " + name + " ended before the page arrived.", "Try again", note};
    case LoadFault::UntrustedCertificate:
      return {"certificate", "The ERP server could not be verified",
              "The certificate that " + name +
                  " presented is not the one this client trusts, so no connection was made and nothing was sent. "
                  "Please tell your administrator.",
              "Try again", note};
    case LoadFault::Crashed:
      return {"crashed", "The page stopped working",
              "The page from " + name + " ended unexpectedly twice in a short time, so it was not reloaded again.",
              "Reload", note};
    case LoadFault::Cancelled:
    case LoadFault::PolicyDecision:
    case LoadFault::Other:
      break;
  }
  std::string detail = "The page from " + name + " could not be loaded";
  detail += message.empty() ? std::string(".") : ": " + std::string(message);
  return {"other", "The page could not be loaded", detail, "Try again", note};
}

std::string render_error_page(std::string_view page_template, const ErrorPageText& text, std::string_view host,
                              std::string_view url) {
  const auto value_of = [&](std::string_view name) -> std::optional<std::string_view> {
    if (name == "title") return text.title;
    if (name == "detail") return text.detail;
    if (name == "action") return text.action;
    if (name == "note") return text.note;
    if (name == "kind") return text.kind;
    if (name == "host") return host;
    if (name == "url") return url;
    return std::nullopt;
  };
  std::string out;
  out.reserve(page_template.size() + 512);
  std::size_t position = 0;
  while (position < page_template.size()) {
    const auto open = page_template.find("{{", position);
    const auto close = open == std::string_view::npos ? open : page_template.find("}}", open + 2);
    if (close == std::string_view::npos) {
      out.append(page_template.substr(position));
      break;
    }
    out.append(page_template.substr(position, open - position));
    const auto name = page_template.substr(open + 2, close - open - 2);
    if (const auto value = value_of(name)) {
      out += escape_html(*value);
    } else {
      out.append(page_template.substr(open, close + 2 - open));
    }
    position = close + 2;
  }
  return out;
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

}  // namespace quendal::shell
