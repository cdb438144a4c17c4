/*
 * Settles a web view's permission requests and remembers the user's answers about notifications. A
 * request passes through on_permission_request(), where shell::permission_turn() allows it,
 * refuses it or has it wait in SitePermissions for the window's bar. A click in the bar reaches
 * answer(), which records the choice in NotificationAnswers and settles the waiting requests
 * together; a new page or a closed view refuses them through deny_waiting() and records nothing.
 * NotificationAnswers belongs to a web context rather than to a view: permission queries and shown
 * notifications are decided from the same choices, which are also passed to the engine on its
 * signal.
 */
#include "gtk/site_permissions.hpp"

#include <cstdio>
#include <map>
#include <memory>

#include "base/gobject.hpp"
#include "base/url.hpp"
#include "gtk/desktop_notifications.hpp"
#include "gtk/guard.hpp"
#include "gtk/window_bar.hpp"

namespace quendal::gtk {
namespace {

// The response numbers of the bar's two buttons. answer() treats a different number as neither,
// which leaves the question open to shell::NotificationQuestion.
constexpr int kAllow = 0;
constexpr int kBlock = 1;

using shell::PermissionKind;

// GObject type checks stand in for a kind field, which the engine's requests don't have. A type
// that isn't listed becomes unknown and is still passed on to be decided, so a request can't slip
// by without an answer.
PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::geolocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return PermissionKind::user_media;
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::device_info;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::pointer_lock;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PermissionKind::media_key_system;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::clipboard;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return PermissionKind::website_data_access;
  if (WEBKIT_IS_INSTALL_MISSING_MEDIA_PLUGINS_PERMISSION_REQUEST(request)) return PermissionKind::media_plugins;
  return PermissionKind::unknown;
}

const char* name_of(PermissionKind kind) {
  // There is no default case, so that a compiler with switch warnings on points here when a kind
  // is added. The names are also the keys that the engine tests look up.
  switch (kind) {
    case PermissionKind::notifications: return "notifications";
    case PermissionKind::geolocation: return "geolocation";
    case PermissionKind::user_media: return "user-media";
    case PermissionKind::device_info: return "device-info";
    case PermissionKind::pointer_lock: return "pointer-lock";
    case PermissionKind::media_key_system: return "media-key-system";
    case PermissionKind::clipboard: return "clipboard";
    case PermissionKind::website_data_access: return "website-data-access";
    case PermissionKind::media_plugins: return "media-plugins";
    case PermissionKind::unknown: break;
  }
  return "unknown";
}

// How often each kind was refused, for the engine tests.
std::map<std::string, int, std::less<>>& refused() {
  // One table for the whole process, shared by all views. std::less<> lets a std::string_view be
  // looked up without building a std::string first.
  static std::map<std::string, int, std::less<>> counts;
  return counts;
}

// The origin of the document in `view`'s main frame, or "null".
std::string page_origin_of(WebKitWebView* view) {
  // A view that has loaded nothing has a null address, which is parsed as an empty string. An
  // address without a host, such as about:blank, gives "null" and so doesn't pass for a site's
  // origin.
  const char* uri = webkit_web_view_get_uri(view);
  const auto url = base::Url::parse(uri ? uri : "");
  return url && url->has_host ? url->origin() : "null";
}

using origin_ptr = base::ref_ptr<WebKitSecurityOrigin, webkit_security_origin_ref, webkit_security_origin_unref>;

}  // namespace

// The permission requests of one web view and its notification question.
class SitePermissions {
 public:
  // `answers` is kept as a reference and has to outlive this object. Views given the same object
  // share their choices, so an answer in one of them counts in the others from the next decision
  // on.
  SitePermissions(WebKitWebView* view, NotificationAnswers& answers, std::string erp_origin, NotificationSender sender)
      : view_(view),
        answers_(answers),
        erp_origin_(std::move(erp_origin)),
        sender_(std::move(sender)),
        bar_(view, "notification-bar") {}
  SitePermissions(const SitePermissions&) = delete;
  SitePermissions& operator=(const SitePermissions&) = delete;
  // Goes with the view's record, before the view: what it asked is refused while the engine
  // still listens.
  ~SitePermissions() { deny_waiting(); }

  GtkWidget* bar() const { return bar_.widget(); }

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_query_permission_state(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer self);
  static gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget* view, gpointer self);

 private:
  void ask(WebKitPermissionRequest* request, const std::string& origin);
  void answer(int response);
  void deny_waiting();

  WebKitWebView* view_;
  NotificationAnswers& answers_;
  std::string erp_origin_;
  NotificationSender sender_;
  WindowBar bar_;
  // The requests the open question answers, oldest first (shell::NotificationQuestion).
  shell::NotificationQuestion question_;
  // Each entry is a reference of our own, since a request is answered long after its signal
  // handler has returned. Whoever settles the requests takes the whole list out first, so none is
  // answered twice.
  std::vector<base::g_object_ptr<WebKitPermissionRequest>> waiting_;
};

gboolean SitePermissions::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  auto* permissions = static_cast<SitePermissions*>(self);
  return guarded("a page's permission request", [&]() -> gboolean {
    const auto kind = kind_of(request);
    const std::string origin = page_origin_of(view);
    // Decided afresh for each request from the page's present origin and the choices as they stand
    // now, so an answer given a moment ago already counts.
    switch (shell::permission_turn(kind, origin, permissions->erp_origin_, permissions->answers_.choices())) {
      case shell::PermissionTurn::allow:
        webkit_permission_request_allow(request);
        break;
      case shell::PermissionTurn::deny:
        // Only refusals made here are counted. Requests refused by the Block button or by
        // deny_waiting() leave the number as it is.
        ++refused()[name_of(kind)];
        webkit_permission_request_deny(request);
        break;
      case shell::PermissionTurn::ask:
        permissions->ask(request, origin);
        break;
    }
    // Handled in all three cases, also when the request is only waiting: ask() has kept a
    // reference and the answer follows later.
    return TRUE;
  }, TRUE);  // the engine's own handler would refuse too: nothing is ever left to it
}

void SitePermissions::ask(WebKitPermissionRequest* request, const std::string& origin) {
  // Has to come before the new request joins the list: deny_waiting() refuses everything in it and
  // hides the bar, so run later it would take the new request along.
  if (question_.refuses_waiting(origin)) deny_waiting();
  question_.ask(origin);
  waiting_.push_back(base::g_object_ptr<WebKitPermissionRequest>::retain(request));
  // Shown again for each request, though they share one question: two requests waiting together
  // are settled by a single click. The callback may hold `this` because the bar is a member and
  // doesn't outlive the object.
  bar_.show(shell::notification_question_text(),
            {{shell::notification_allow_label(), kAllow}, {shell::notification_block_label(), kBlock}},
            GTK_MESSAGE_QUESTION, [this](int response) { answer(response); });
}

void SitePermissions::answer(int response) {
  const auto choice = question_.answer(response == kAllow   ? shell::QuestionResponse::allow
                                       : response == kBlock ? shell::QuestionResponse::block
                                                            : shell::QuestionResponse::other);
  // The response settled nothing: the waiting requests stay in the list and the bar stays as it
  // is.
  if (!choice) return;
  // Recorded before the requests are answered, so that a page which reacts by querying its
  // permission already gets the new state.
  answers_.record(question_.origin(), *choice);
  // Taken out of the member before the engine is called, so that the loop runs over a list nobody
  // else can change. The clear() is there because a moved-from vector may hold anything.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  bar_.hide();
  for (const auto& request : waiting) {
    if (*choice == shell::NotificationChoice::allow) {
      webkit_permission_request_allow(request.get());
    } else {
      webkit_permission_request_deny(request.get());
    }
  }
}

// Requests of a document that is gone are refused, and nothing is kept: the question was never
// answered.
void SitePermissions::deny_waiting() {
  // Tells the question that it ended without an answer. Calling this with nothing waiting refuses
  // nothing, which matters because a closing view gets here twice: from its "destroy" signal and
  // from the destructor.
  question_.refused();
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (const auto& request : waiting) webkit_permission_request_deny(request.get());
  bar_.hide();
}

gboolean SitePermissions::on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query,
                                                    gpointer self) {
  auto* permissions = static_cast<SitePermissions*>(self);
  return guarded("a page's permission query", [&]() -> gboolean {
    const char* name = webkit_permission_state_query_get_name(query);
    // The origin that asks is taken from the query, not from the view's address, since a frame
    // inside the page can ask too. The origin object stays the query's, while its string form is
    // newly allocated and freed by `origin`.
    WebKitSecurityOrigin* asking = webkit_permission_state_query_get_security_origin(query);
    const base::g_string_ptr origin(asking ? webkit_security_origin_to_string(asking) : nullptr);
    const auto state = shell::permission_state(name ? name : "", origin ? origin.get() : "null",
                                               permissions->erp_origin_, permissions->answers_.choices());
    // Only the exact words "granted" and "prompt" open anything: any other state is reported as
    // denied.
    webkit_permission_state_query_finish(query, state == "granted" ? WEBKIT_PERMISSION_STATE_GRANTED
                                                : state == "prompt"  ? WEBKIT_PERMISSION_STATE_PROMPT
                                                                     : WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
  }, FALSE);
}

// Shown only while the view's page is the ERP's and the ERP may show them: the engine asks only
// for an origin it was told may, and a page that has just changed is not the one that was.
gboolean SitePermissions::on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer self) {
  auto* permissions = static_cast<SitePermissions*>(self);
  guarded("a page's notification", [&] {
    if (shell::permission_turn(PermissionKind::notifications, page_origin_of(view), permissions->erp_origin_,
                               permissions->answers_.choices()) != shell::PermissionTurn::allow) {
      // Dropped without a trace on the desktop: the handler still returns TRUE below, so the
      // engine doesn't show the notification either.
      return;
    }
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    DesktopNotifications::instance().show(
        view, notification,
        shell::desktop_notification(permissions->sender_.app_name, permissions->sender_.app_id, title ? title : "",
                                    body ? body : ""));
  });
  return TRUE;  // never the engine's own sender
}

void SitePermissions::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Commit is the moment the new document takes the old one's place. Earlier stages are passed
  // over, because until then the old page is still there and its question still stands; a load
  // that fails before it changes nothing.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guarded("permissions after a navigation", [&] { static_cast<SitePermissions*>(self)->deny_waiting(); });
}

// The view goes before it is freed: what it asked is refused while the engine still listens.
void SitePermissions::on_destroy(GtkWidget*, gpointer self) {
  guarded("permissions of a closed view", [&] { static_cast<SitePermissions*>(self)->deny_waiting(); });
}

NotificationAnswers::NotificationAnswers(std::optional<std::string> directory) : directory_(std::move(directory)) {
  // Without a directory the choices start out empty and record() writes nothing. A failed load is
  // reported on stderr and also leaves them empty, so the program still starts.
  if (!directory_) return;
  auto loaded = shell::load_notification_choices(*directory_);
  if (!loaded) {
    std::fprintf(stderr, "Quendal: %s\n", loaded.error().c_str());
    return;
  }
  choices_ = std::move(*loaded);
}

void NotificationAnswers::attach(WebKitWebContext* context) {
  // The context gets a bare `this`, so this object has to live for as long as the context can send
  // the signal.
  g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_notification_permissions),
                   this);
}

void NotificationAnswers::record(const std::string& origin, shell::NotificationChoice choice) {
  // When set() returns false there is nothing to store, and the file isn't written.
  if (!choices_.set(origin, choice)) return;
  if (!directory_) return;
  // A failed write is only reported: the answer is already in choices_ and holds for the rest of
  // the run.
  if (auto stored = shell::store_notification_choices(*directory_, choices_); !stored) {
    std::fprintf(stderr, "Quendal: %s\n", stored.error().c_str());
  }
}

void NotificationAnswers::on_initialize_notification_permissions(WebKitWebContext* context, gpointer self) {
  auto* answers = static_cast<NotificationAnswers*>(self);
  guarded("the notification answers", [&] {
    // The lists carry bare pointers, so this vector holds the references until the engine has been
    // called. When it grows, only the smart pointers move, not the origins they point to, and the
    // lists stay valid.
    std::vector<origin_ptr> owned;
    GList* allowed = nullptr;
    GList* blocked = nullptr;
    for (const auto& erp : answers->erp_origins_) {
      const auto origins = shell::engine_notification_origins(answers->choices_, erp);
      for (const auto& origin : origins.allowed) {
        owned.push_back(origin_ptr::adopt(webkit_security_origin_new_for_uri(origin.c_str())));
        allowed = g_list_prepend(allowed, owned.back().get());
      }
      for (const auto& origin : origins.blocked) {
        owned.push_back(origin_ptr::adopt(webkit_security_origin_new_for_uri(origin.c_str())));
        blocked = g_list_prepend(blocked, owned.back().get());
      }
    }
    // A list that got no entry is still null, which is how GLib writes an empty list.
    // g_list_free() then frees the nodes alone; the origins go with `owned`.
    webkit_web_context_initialize_notification_permissions(context, allowed, blocked);
    g_list_free(allowed);
    g_list_free(blocked);
  });
}

ViewObject<SitePermissions> attach_site_permissions(WebKitWebView* view, NotificationAnswers& answers,
                                                    std::string erp_origin, NotificationSender sender) {
  // Comes before the next line, which moves erp_origin away and leaves nothing to register.
  // Several views on the same origin add one entry, because the origins are kept in a set.
  answers.add_erp_origin(erp_origin);
  auto* permissions = new SitePermissions(view, answers, std::move(erp_origin), std::move(sender));
  g_signal_connect(view, "permission-request", G_CALLBACK(SitePermissions::on_permission_request), permissions);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(SitePermissions::on_query_permission_state),
                   permissions);
  g_signal_connect(view, "show-notification", G_CALLBACK(SitePermissions::on_show_notification), permissions);
  g_signal_connect(view, "load-changed", G_CALLBACK(SitePermissions::on_load_changed), permissions);
  g_signal_connect(view, "destroy", G_CALLBACK(SitePermissions::on_destroy), permissions);
  return own_view_object(permissions, view);
}

void free_view_object(SitePermissions* permissions) { delete permissions; }

GtkWidget* notification_bar_for_tests(const SitePermissions* permissions) {
  return permissions ? permissions->bar() : nullptr;
}

int refused_permissions_for_tests(std::string_view kind) {
  // Uses find() rather than the index operator, so that asking about a kind that was never refused
  // gives 0 without adding an entry.
  const auto found = refused().find(kind);
  return found == refused().end() ? 0 : found->second;
}

}  // namespace quendal::gtk
