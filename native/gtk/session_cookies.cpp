#include "gtk/session_cookies.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <utility>

#include "gtk/guard.hpp"
#include "shell/engine_processes.hpp"
#include "shell/session_cookies.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kSessionCookiesData = "quendal-session-cookies";

using Weak = std::weak_ptr<SessionCookies>;

// The user data of an asynchronous call: the keeper may be gone when it comes back.
gpointer weak_of(const std::shared_ptr<SessionCookies>& keeper) { return new Weak(keeper); }

struct Watch {
  Weak owner;
  int pid;
  base::UniqueFd end;
};

}  // namespace

std::shared_ptr<SessionCookies> SessionCookies::watch(WebKitWebContext* context) {
  return std::shared_ptr<SessionCookies>(new SessionCookies(context));
}

SessionCookies::SessionCookies(WebKitWebContext* context)
    : manager_(base::g_object_ptr<WebKitCookieManager>::retain(
          webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context)))) {
  changed_handler_ = g_signal_connect(manager_.get(), "changed", G_CALLBACK(on_cookies_changed), this);
  g_object_set_data(G_OBJECT(context), kSessionCookiesData, this);
  context_ = context;
}

SessionCookies::~SessionCookies() {
  if (context_ && g_object_get_data(G_OBJECT(context_), kSessionCookiesData) == this) {
    g_object_set_data(G_OBJECT(context_), kSessionCookiesData, nullptr);
  }
  if (changed_handler_) g_signal_handler_disconnect(manager_.get(), changed_handler_);
  for (const auto& [pid, source] : watches_) g_source_remove(source);
  forget_kept();
}

void SessionCookies::set_erp_url(const std::string& url) {
  if (url == erp_url_) return;
  erp_url_ = url;
  forget_kept();
  read_cookies();
}

void SessionCookies::follow(WebKitWebView* view) {
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), weak_of(shared_from_this()),
                        +[](gpointer weak, GClosure*) { delete static_cast<Weak*>(weak); }, GConnectFlags(0));
}

// The engine stops telling cookie changes once its network process has been replaced: each page
// that has loaded is a moment its response may have set one.
void SessionCookies::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer weak) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  guarded("the cookies after a load", [&] {
    if (const auto keeper = static_cast<Weak*>(weak)->lock()) keeper->read_cookies();
  });
}

void SessionCookies::forget_kept() {
  for (SoupCookie* cookie : kept_) soup_cookie_free(cookie);
  kept_.clear();
}

void SessionCookies::on_cookies_changed(WebKitCookieManager*, gpointer self) {
  guarded("a change of the cookies", [&] { static_cast<SessionCookies*>(self)->read_cookies(); });
}

// One read at a time; a change while one runs reads again after it.
void SessionCookies::read_cookies() {
  if (erp_url_.empty() || restoring_) return;  // what is kept is the truth until it is back
  if (reading_) {
    read_again_ = true;
    return;
  }
  reading_ = true;
  webkit_cookie_manager_get_cookies(manager_.get(), erp_url_.c_str(), nullptr, on_cookies_read,
                                    weak_of(shared_from_this()));
}

void SessionCookies::on_cookies_read(GObject* manager, GAsyncResult* result, gpointer weak) {
  const std::unique_ptr<Weak> owner(static_cast<Weak*>(weak));
  guarded("the ERP's cookies", [&] {
    GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    const auto keeper = owner->lock();
    if (keeper) {
      keeper->reading_ = false;
      keeper->keep(cookies);
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (keeper && std::exchange(keeper->read_again_, false)) keeper->read_cookies();
  });
}

// What the engine sends to the ERP now replaces what was kept: a sign-out clears it.
void SessionCookies::keep(GList* cookies) {

  std::vector<SoupCookie*> all;
  std::vector<shell::CookieFacts> facts;
  for (GList* item = cookies; item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    all.push_back(cookie);
    const char* name = soup_cookie_get_name(cookie);
    const char* domain = soup_cookie_get_domain(cookie);
    const char* path = soup_cookie_get_path(cookie);
    facts.push_back({name ? name : "", domain ? domain : "", path ? path : "", soup_cookie_get_expires(cookie) != nullptr});
  }
  forget_kept();
  for (const std::size_t index : shell::session_cookies_to_keep(facts)) kept_.push_back(soup_cookie_copy(all[index]));
  if (!kept_.empty()) watch_network_processes();
}

// The network processes running now, each once; their end gives the cookies back.
void SessionCookies::watch_network_processes() {
  for (const pid_t pid : shell::descendant_processes_named(::getpid(), shell::kNetworkProcessName)) {
    if (watches_.count(pid)) continue;
    base::UniqueFd end = shell::watch_process_end(pid);
    if (!end) continue;
    const int fd = end.get();
    auto* watch = new Watch{weak_from_this(), pid, std::move(end)};
    watches_[pid] = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, on_network_process_ended, watch, on_watch_removed);
  }
}

gboolean SessionCookies::on_network_process_ended(gint, GIOCondition, gpointer data) {
  guarded("the end of a network process", [&] {
    const auto* watch = static_cast<Watch*>(data);
    if (const auto keeper = watch->owner.lock()) {
      keeper->watches_.erase(watch->pid);
      keeper->give_back();
    }
  });
  return G_SOURCE_REMOVE;
}

void SessionCookies::on_watch_removed(gpointer data) {
  guarded("a watch's end", [&] { delete static_cast<Watch*>(data); });
}

// Adding a cookie starts the new network process when none runs: the cookies are there before
// the user's next load, which follows the crash by far more than these calls take.
void SessionCookies::give_back() {
  if (kept_.empty() || restoring_) return;
  restoring_ = true;
  retries_ = 0;
  add_kept();
}

void SessionCookies::add_kept() {
  pending_adds_ = static_cast<unsigned>(kept_.size());
  for (SoupCookie* cookie : kept_) {
    webkit_cookie_manager_add_cookie(manager_.get(), cookie, nullptr, on_cookie_added, weak_of(shared_from_this()));
  }
}

void SessionCookies::on_cookie_added(GObject* manager, GAsyncResult* result, gpointer weak) {
  const std::unique_ptr<Weak> owner(static_cast<Weak*>(weak));
  guarded("a cookie given back", [&] {
    webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    const auto keeper = owner->lock();
    if (!keeper || keeper->pending_adds_ == 0 || --keeper->pending_adds_ > 0) return;
    // The engine may still have sent them to the process that ended (it answers such calls as
    // done): what the new process holds is read back, and given again when it lacks them.
    webkit_cookie_manager_get_cookies(keeper->manager_.get(), keeper->erp_url_.c_str(), nullptr, on_cookies_verified,
                                      weak_of(keeper));
  });
}

void SessionCookies::on_cookies_verified(GObject* manager, GAsyncResult* result, gpointer weak) {
  const std::unique_ptr<Weak> owner(static_cast<Weak*>(weak));
  guarded("the cookies given back", [&] {
    GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    const auto keeper = owner->lock();
    if (keeper) {
      std::size_t present = 0;
      for (SoupCookie* kept : keeper->kept_) {
        for (GList* item = cookies; item; item = item->next) {
          if (soup_cookie_equal(kept, static_cast<SoupCookie*>(item->data))) {
            ++present;
            break;
          }
        }
      }
      keeper->given_back(present == keeper->kept_.size());
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  });
}

// Given back and read back: given again after a wait, or done (shell::give_back_turn).
void SessionCookies::given_back(bool all_there) {
  const auto turn = shell::give_back_turn(all_there, retries_);
  if (turn.outcome == shell::GiveBackOutcome::again) {
    ++retries_;
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(turn.wait.count()), on_retry_due,
                       weak_of(shared_from_this()), +[](gpointer weak) { delete static_cast<Weak*>(weak); });
    return;
  }
  restoring_ = false;
  retries_ = 0;
  if (turn.outcome == shell::GiveBackOutcome::done) ++given_back_;
  watch_network_processes();
}

gboolean SessionCookies::on_retry_due(gpointer weak) {
  guarded("giving the cookies back again", [&] {
    if (const auto keeper = static_cast<Weak*>(weak)->lock()) keeper->add_kept();
  });
  return G_SOURCE_REMOVE;
}

const SessionCookies* session_cookies_for_tests(WebKitWebContext* context) {
  return static_cast<const SessionCookies*>(g_object_get_data(G_OBJECT(context), kSessionCookiesData));
}

}  // namespace quendal::gtk
