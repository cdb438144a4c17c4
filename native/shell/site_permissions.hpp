#pragma once
// What a page may ask for beyond showing itself: only the ERP's own origin (the start page's)
// may ask to show notifications, and the window asks the user once, in its own bar; the answer
// is kept in the data directory and used at every later start. Every other permission a page
// can ask the engine for (location, camera, microphone, screen, pointer lock, media keys, the
// clipboard, device lists, website data of another site, media plug-ins, and any kind the
// engine adds later) is refused at once, without a question: an ERP desk needs none of them,
// and a question the user cannot judge is worse than none.
//
// The answers live in "notification-permissions" beside the engine's data: a small text file
// of our own, mode 0600, replaced whole by an atomic rename. It is read defensively: a file
// that is too large, not a regular file, or a link is ignored whole; a line that is not
// exactly "allow <origin>" or "block <origin>" (a canonical http or https origin) is ignored;
// "block" wins over "allow" for the same origin. Whatever the file holds, only the entry of
// the ERP's own origin is ever used, so a file written by someone else cannot let another site
// show notifications.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/private_data.hpp"

namespace quendal::shell {

// The engine's kinds of permission request, as the glue reads them.
enum class PermissionKind {
  notifications,
  geolocation,
  user_media,  // camera, microphone, screen
  device_info,
  pointer_lock,
  media_key_system,
  clipboard,
  website_data_access,
  media_plugins,
  unknown,  // a kind the engine added after this code was written
};

enum class NotificationChoice { allow, block };

// The stored answers, by origin.
class NotificationChoices {
 public:
  // At most this many origins are read from a file or kept.
  static constexpr std::size_t kMaxOrigins = 16;

  std::optional<NotificationChoice> of(std::string_view origin) const;
  // Records the user's answer for `origin`; false when the origin is not one that may be kept
  // (not a canonical http or https origin) or the table is full.
  bool set(const std::string& origin, NotificationChoice choice);
  const std::map<std::string, NotificationChoice, std::less<>>& all() const { return choices_; }

  friend bool operator==(const NotificationChoices&, const NotificationChoices&) = default;

 private:
  std::map<std::string, NotificationChoice, std::less<>> choices_;
};

// What the engine is told before a web process starts: the origins that may and may not show
// notifications. Only `erp_origin`'s own entry, whatever else the choices hold.
struct EngineNotificationOrigins {
  std::vector<std::string> allowed;
  std::vector<std::string> blocked;
  friend bool operator==(const EngineNotificationOrigins&, const EngineNotificationOrigins&) = default;
};
EngineNotificationOrigins engine_notification_origins(const NotificationChoices& choices, std::string_view erp_origin);

enum class PermissionTurn { allow, deny, ask };

// The answer to a page of `page_origin` asking for `kind`, in a window whose ERP origin (the
// start page's) is `erp_origin`. Notifications: the stored answer when there is one, else a
// question, and only from the ERP's own origin; every other kind is denied.
PermissionTurn permission_turn(PermissionKind kind, std::string_view page_origin, std::string_view erp_origin,
                               const NotificationChoices& choices);

// The answer to a page's query of a permission's state ("notifications", "geolocation", …):
// "granted", "denied" or "prompt", as permission_turn would answer a request.
std::string_view permission_state(std::string_view name, std::string_view page_origin, std::string_view erp_origin,
                                  const NotificationChoices& choices);

// Whether `text` is a canonical origin that may be stored: "http" or "https", a host, the port
// only when not the scheme's default, nothing after it.
bool storable_origin(std::string_view text);

// The file's text for `choices`, and back. Reading follows the rules at the top of this file.
std::string notification_choices_text(const NotificationChoices& choices);
NotificationChoices read_notification_choices(std::string_view text);

// The answers file in the data directory `directory`.
std::string notification_choices_path(const std::string& directory);
// The largest answers file read; a larger one is ignored whole.
inline constexpr std::size_t kMaxNotificationChoicesFile = 4096;

// Reads the answers kept in `directory`: none when there is no file; a file that is not a
// regular file, is a link or is too large gives none and a failure that says why (the caller
// reports it and goes on asking).
Result<NotificationChoices> load_notification_choices(const std::string& directory);
// Replaces the answers file in `directory` with `choices`: written to
// "notification-permissions.new" (0600), made durable with `sync`, then renamed over it.
Result<void> store_notification_choices(const std::string& directory, const NotificationChoices& choices,
                                        SyncFile sync = sync_file);

// The notification question of one web view. It answers every request that waits for it, all
// of one origin: a page may ask again before the user has chosen. A request of another origin
// (another document asked) refuses those waiting first. Only Allow or Block answers it; any
// other response (the bar's close, were it shown) leaves it open.
enum class QuestionResponse { allow, block, other };
class NotificationQuestion {
 public:
  // Whether a request of `origin` refuses those waiting first: another document asked.
  bool refuses_waiting(const std::string& origin) const { return waiting_ > 0 && origin != origin_; }
  // A request of `origin` waits for the answer (after refused(), when refuses_waiting said so).
  void ask(const std::string& origin);
  // The user's response: the choice to keep for origin() and give every waiting request, or
  // nothing while the question stays open.
  std::optional<NotificationChoice> answer(QuestionResponse response);
  // The waiting requests were refused (their document went): nothing is kept.
  void refused() { waiting_ = 0; }
  const std::string& origin() const { return origin_; }
  std::size_t waiting() const { return waiting_; }

 private:
  std::string origin_;
  std::size_t waiting_ = 0;
};

// The words of the question and its buttons, in the user's language.
std::string notification_question_text();
std::string notification_allow_label();
std::string notification_block_label();

// What goes to the desktop's notification service for a page's notification.
struct DesktopNotification {
  std::string app_name;
  std::string app_icon;       // an icon name of the icon theme
  std::string desktop_entry;  // the "desktop-entry" hint
  std::string summary;
  std::string body;  // markup-escaped: the service may read markup, a page's text is never markup
  std::string default_action_label;
  friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};
// The longest summary and body kept, in characters; a longer one is cut at a character.
inline constexpr std::size_t kMaxNotificationSummary = 200;
inline constexpr std::size_t kMaxNotificationBody = 1000;
DesktopNotification desktop_notification(std::string_view app_name, std::string_view app_id, std::string_view title,
                                         std::string_view body);

}  // namespace quendal::shell
