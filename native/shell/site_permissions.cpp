/*
 * Decides what a page may do with notifications, keeps the user's answers in a text file, and
 * prepares the question and the desktop notification. Requests, state queries and the engine's
 * start-up lists all take their answer from NotificationChoices, and only for the ERP's origin.
 * Every entry of that table passes storable_origin, whether it comes from the user or from the
 * file. Loading checks the file before parsing it; storing writes a temporary file and renames it.
 * NotificationQuestion counts the requests that wait for one answer.
 */
#include "shell/site_permissions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <filesystem>
#include <span>

#include "base/gobject.hpp"
#include "base/i18n.hpp"
#include "base/os.hpp"
#include "base/url.hpp"

namespace quendal::shell {
namespace {

using base::os_error_text;
using base::UniqueFd;

constexpr const char* kChoicesFile = "notification-permissions";
// Lives in the same directory as the final file, so that the rename stays within one file system.
constexpr const char* kChoicesTemporary = "notification-permissions.new";
// The trailing space belongs to the word: a line that starts with "allowed" does not match.
constexpr std::string_view kAllowWord = "allow ";
constexpr std::string_view kBlockWord = "block ";
// Starts with neither word, so the reader skips it like any other unknown line.
constexpr std::string_view kHeader = "# Whether a site may show notifications: \"allow\" or \"block\", then its origin.\n";

// The ERP's own origin is a real one: a window opened on a data: URL, or with no start page,
// has none, and its pages may not ask.
bool is_erp_origin(std::string_view page_origin, std::string_view erp_origin) {
  // Opaque origins are all written "null", so two unrelated ones would compare equal as text.
  return !erp_origin.empty() && erp_origin != "null" && page_origin == erp_origin;
}

// `text` cut to at most `limit` characters, as valid UTF-8.
std::string cut_characters(std::string_view text, std::size_t limit) {
  // The length is passed because a string_view need not end in a null; the copy does, and the loop
  // below relies on that.
  const base::g_string_ptr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  const char* start = valid.get();
  const char* end = start;
  // Steps by code point, not by byte, so the cut never splits a multi-byte character. A shorter
  // text ends the loop at its terminator.
  for (std::size_t count = 0; *end != '\0' && count < limit; ++count) end = g_utf8_next_char(end);
  return std::string(start, end);
}

std::string markup_escaped(std::string_view text) {
  const base::g_string_ptr escaped(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
  return escaped ? escaped.get() : "";
}

}  // namespace

std::optional<NotificationChoice> NotificationChoices::of(std::string_view origin) const {
  // The map's transparent comparison lets a string_view be looked up without building a string.
  const auto found = choices_.find(origin);
  if (found == choices_.end()) return std::nullopt;
  return found->second;
}

bool NotificationChoices::set(const std::string& origin, NotificationChoice choice) {
  if (!storable_origin(origin)) return false;
  // A full table still lets a known origin change its answer; only a seventeenth origin is
  // refused.
  if (!choices_.count(origin) && choices_.size() >= kMaxOrigins) return false;
  choices_[origin] = choice;
  return true;
}

// Fills at most one of the two lists, with one entry. Both stay empty when the ERP's origin cannot
// be stored or the user has not answered yet.
EngineNotificationOrigins engine_notification_origins(const NotificationChoices& choices, std::string_view erp_origin) {
  EngineNotificationOrigins origins;
  if (!storable_origin(erp_origin)) return origins;
  if (const auto choice = choices.of(erp_origin)) {
    (*choice == NotificationChoice::allow ? origins.allowed : origins.blocked).emplace_back(erp_origin);
  }
  return origins;
}

PermissionTurn permission_turn(PermissionKind kind, std::string_view page_origin, std::string_view erp_origin,
                               const NotificationChoices& choices) {
  // Tested before the choices are read, so a stored "allow" for another site has no effect here.
  if (kind != PermissionKind::notifications || !is_erp_origin(page_origin, erp_origin)) return PermissionTurn::deny;
  const auto choice = choices.of(page_origin);
  if (!choice) return PermissionTurn::ask;
  return *choice == NotificationChoice::allow ? PermissionTurn::allow : PermissionTurn::deny;
}

std::string_view permission_state(std::string_view name, std::string_view page_origin, std::string_view erp_origin,
                                  const NotificationChoices& choices) {
  // Other names, "geolocation" included, need no kind of their own: permission_turn denies them
  // all alike.
  const auto kind = name == "notifications" ? PermissionKind::notifications : PermissionKind::unknown;
  switch (permission_turn(kind, page_origin, erp_origin, choices)) {
    case PermissionTurn::allow: return "granted";
    case PermissionTurn::ask: return "prompt";
    case PermissionTurn::deny: break;
  }
  return "denied";
}

bool storable_origin(std::string_view text) {
  if (text.empty() || text.size() > 255) return false;
  for (const char c : text) {
    // Refuses spaces, control characters and non-ASCII bytes. As no line break gets through, an
    // origin always fits on one line of the answers file.
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) return false;
  }
  const auto url = base::Url::parse(text);
  if (!url || (url->scheme != "https" && url->scheme != "http") || !url->has_host) return false;
  // The parser writes an empty path as "/"; the comparison with the origin refuses a written one.
  return (url->path.empty() || url->path == "/") && url->query.empty() && url->fragment.empty() && url->origin() == text;
}

std::string notification_choices_text(const NotificationChoices& choices) {
  std::string text(kHeader);
  // The map is sorted by origin, so equal choices always give the same text.
  for (const auto& [origin, choice] : choices.all()) {
    text += choice == NotificationChoice::allow ? kAllowWord : kBlockWord;
    text += origin;
    text += '\n';
  }
  return text;
}

NotificationChoices read_notification_choices(std::string_view text) {
  NotificationChoices choices;
  if (text.size() > kMaxNotificationChoicesFile) return choices;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A last line without a line break is still read; `start` then moves to the end and stops the
    // loop.
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::optional<NotificationChoice> choice;
    if (line.starts_with(kAllowWord)) choice = NotificationChoice::allow;
    if (line.starts_with(kBlockWord)) choice = NotificationChoice::block;
    if (!choice) continue;  // a comment, a blank line, or something not ours
    // One length serves both words because "allow " and "block " are six characters each; changing
    // either word breaks this.
    const std::string origin(line.substr(kAllowWord.size()));
    // A site blocked once stays blocked, however often the file also allows it.
    if (choices.of(origin) == NotificationChoice::block) continue;
    // A later "block" overwrites an earlier "allow". The result is ignored on purpose: an origin
    // that set() refuses is skipped and reading goes on.
    choices.set(origin, *choice);
  }
  return choices;
}

std::string notification_choices_path(const std::string& directory) {
  return (std::filesystem::path(directory) / kChoicesFile).string();
}

Result<NotificationChoices> load_notification_choices(const std::string& directory) {
  const std::string path = notification_choices_path(directory);
  // Non-blocking, so that a FIFO put there cannot hold the start; without following a link, so
  // that the answers are only ever the ones this program wrote into its own directory.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    // No file yet is the normal state before the first answer, so it is an empty success and not a
    // failure to report.
    if (errno == ENOENT) return NotificationChoices{};
    return Failure{"ignored " + path + ": " + os_error_text(errno)};
  }
  struct stat info {};
  // Asks about the open descriptor, not the path, so the file checked is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(file.get(), &info) != 0) return Failure{"ignored " + path + ": " + os_error_text(errno)};
  if (!S_ISREG(info.st_mode)) return Failure{"ignored " + path + ": not a regular file"};
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxNotificationChoicesFile) {
    return Failure{"ignored " + path + ": larger than " + std::to_string(kMaxNotificationChoicesFile) + " bytes"};
  }
  // One byte more than the largest file: one that grew after the check is still found too large.
  std::string text(kMaxNotificationChoicesFile + 1, '\0');
  const auto got = base::read_full(file.get(), std::as_writable_bytes(std::span(text)));
  if (got.error != 0) return Failure{"ignored " + path + ": " + os_error_text(got.error)};
  // Drops the unused filler: a file of 100 bytes leaves 3997 null characters behind it.
  text.resize(got.bytes);
  if (text.size() > kMaxNotificationChoicesFile) {
    return Failure{"ignored " + path + ": larger than " + std::to_string(kMaxNotificationChoicesFile) + " bytes"};
  }
  return read_notification_choices(text);
}

Result<void> store_notification_choices(const std::string& directory, const NotificationChoices& choices,
                                        SyncFile sync) {
  const std::string path = notification_choices_path(directory);
  // Held open for the whole write: the temporary file, the rename and the last sync all go through
  // this descriptor.
  const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Failure{"could not write " + path + ": " + os_error_text(errno)};
  // One left by a crash during an earlier write goes, so that this one is created afresh.
  ::unlinkat(dir.get(), kChoicesTemporary, 0);
  // O_EXCL makes the call fail rather than reuse an existing file, so the mode given here applies
  // to a new file.
  const UniqueFd fd(
      ::openat(dir.get(), kChoicesTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Failure{"could not write " + path + ": " + os_error_text(errno)};
  // Takes the error code as an argument because unlinkat may overwrite errno before the message is
  // built.
  const auto discard = [&](int code) {
    ::unlinkat(dir.get(), kChoicesTemporary, 0);
    return Failure{"could not write " + path + ": " + os_error_text(code)};
  };
  const std::string text = notification_choices_text(choices);
  if (const auto written = base::write_full(fd.get(), std::as_bytes(std::span(text))); written.error != 0) {
    return discard(written.error);
  }
  // Durable before the rename: a crash keeps either the old answers or the whole new ones.
  if (sync(fd.get()) != 0) return discard(errno);
  if (::renameat(dir.get(), kChoicesTemporary, dir.get(), kChoicesFile) != 0) return discard(errno);
  (void)sync(dir.get());
  // The new answers are already in place after the rename, so the directory sync's result does not
  // change the outcome.
  return {};
}

std::string notification_question_text() { return base::i18n::tr("The ERP wants to show notifications"); }
std::string notification_allow_label() { return base::i18n::tr("Allow"); }
std::string notification_block_label() { return base::i18n::tr("Block"); }

// `app_id` serves as both icon name and desktop entry. The body is cut before it is escaped, so
// the cut cannot split an entity and the limit counts the page's own characters; the escaped text
// may be longer. The summary is cut but not escaped.
DesktopNotification desktop_notification(std::string_view app_name, std::string_view app_id, std::string_view title,
                                         std::string_view body) {
  return {std::string(app_name),
          std::string(app_id),
          std::string(app_id),
          cut_characters(title, kMaxNotificationSummary),
          markup_escaped(cut_characters(body, kMaxNotificationBody)),
          base::i18n::tr("Open")};
}

void NotificationQuestion::ask(const std::string& origin) {
  // Must come before origin_ changes, since it compares with the old one. With two requests of one
  // origin waiting, a request of another leaves a count of one.
  if (refuses_waiting(origin)) waiting_ = 0;
  origin_ = origin;
  ++waiting_;
}

std::optional<NotificationChoice> NotificationQuestion::answer(QuestionResponse response) {
  if (response == QuestionResponse::other) return std::nullopt;
  // Only the count is cleared: origin() still names the site the choice belongs to, but waiting()
  // must be read before this call if it is needed.
  waiting_ = 0;
  return response == QuestionResponse::allow ? NotificationChoice::allow : NotificationChoice::block;
}

}  // namespace quendal::shell
