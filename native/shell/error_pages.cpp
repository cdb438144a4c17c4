#include "shell/error_pages.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "base/i18n.hpp"
#include "base/text.hpp"

namespace quendal::shell {
namespace {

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

bool retries_by_itself(LoadFault fault) {
  switch (fault) {
    case LoadFault::Unreachable:
    case LoadFault::NameNotFound:
    case LoadFault::UntrustedCertificate:
    case LoadFault::Interrupted:
      return true;
    default:
      return false;
  }
}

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

ErrorPageText form_page_text(std::string_view host, bool erp, bool stopped, std::string_view start_url) {
  // TRANSLATORS: stands for the server's name in the page's sentences when a page has none.
  const std::string name = host.empty() ? std::string(i18n::tr("the server")) : std::string(host);
  std::string detail =
      stopped ? with_host(i18n::tr("The form was stopped before {host} answered, so it may or may not have reached the "
                                   "server."),
                          name)
              : with_host(i18n::tr("The connection to {host} ended before it answered the form, so the form may or may "
                                   "not have reached the server."),
                          name);
  detail += " ";
  detail += erp ? i18n::tr("Check in the ERP whether it was saved before you send it again.")
                : i18n::tr("Check whether it was received before you send it again.");
  if (!erp) {
    detail += " ";
    detail += i18n::tr("This page is not part of the ERP.");
  }
  ErrorPageText text{"form",
                     i18n::tr("The form may or may not have been received"),
                     detail,
                     // TRANSLATORS: the button that goes back to the form the user sent.
                     i18n::tr("Back"),
                     i18n::tr("Quendal never sends a form again by itself."),
                     erp ? i18n::tr("Go to the start page") : i18n::tr("Back to the ERP"),
                     std::string(start_url)};
  text.action_goes_back = true;
  return text;
}

std::string elapsed_text(std::chrono::seconds waited) {
  const long total = std::max<long>(0, static_cast<long>(waited.count()));
  const long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, seconds);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", minutes, seconds);
  }
  return text;
}

std::string waiting_text(std::string_view host, bool erp, std::chrono::seconds waited) {
  const std::string time = elapsed_text(waited);
  // TRANSLATORS: {host} is the ERP server's name, {time} how long the window has waited (0:42).
  if (erp) return i18n::fill(i18n::tr("Waiting for the ERP server ({host})… {time}"), {{"host", host}, {"time", time}});
  // TRANSLATORS: {host} is a web server's name, {time} how long the window has waited (0:42).
  return i18n::fill(i18n::tr("Waiting for {host}… {time}"), {{"host", host}, {"time", time}});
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
    if (name == "url") return text.action_goes_back ? std::string_view() : url;
    return std::nullopt;
  };
  return base::fill_placeholders(page_template, "{{", "}}", [&](std::string_view name) -> std::optional<std::string> {
    const auto value = value_of(name);
    return value ? std::optional<std::string>(escape_html(*value)) : std::nullopt;
  });
}

}  // namespace quendal::shell
