/*
 * Carries out the decisions of shell::SessionCookieKeeper with WebKit and GLib. Cookie signals,
 * finished loads, asynchronous results, a retry timer and ends of network processes are turned
 * into events for feed(), which hands the keeper's actions to perform(). Those actions start new
 * reads, adds, watches or timers, whose callbacks come back as further events. Between these steps
 * the state lives in kept_, the copied cookies, and watches_, the processes being watched.
 * Callbacks that can outlast the object hold a weak pointer and do nothing for the keeper once it
 * is gone.
 */
#include "gtk/session_cookies.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <utility>

#include "base/overloaded.hpp"
#include "gtk/guard.hpp"
#include "shell/engine_processes.hpp"
#include "shell/session_cookies.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kSessionCookiesData = "quendal-session-cookies";

using Weak = std::weak_ptr<SessionCookies>;

// The user data of an asynchronous call: the keeper may be gone when it comes back.
gpointer weak_of(const std::shared_ptr<SessionCookies>& keeper) { return new Weak(keeper); }

// Belongs to its GLib source, which frees it through on_watch_removed; holding `end` here keeps
// the descriptor open for as long as the source polls it.
struct Watch {
  Weak owner;
  int pid;
  base::UniqueFd end;
};

}  // namespace

// The constructor is private, so std::make_shared cannot be used; shared ownership is required
// because perform() calls shared_from_this().
std::shared_ptr<SessionCookies> SessionCookies::watch(WebKitWebContext* context) {
  return std::shared_ptr<SessionCookies>(new SessionCookies(context));
}

SessionCookies::SessionCookies(WebKitWebContext* context)
    : manager_(base::g_object_ptr<WebKitCookieManager>::retain(
          webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context)))) {
  // A raw `this` is enough here because the destructor disconnects the handler.
  changed_handler_ = g_signal_connect(manager_.get(), "changed", G_CALLBACK(on_cookies_changed), this);
  g_object_set_data(G_OBJECT(context), kSessionCookiesData, this);
  context_ = context;
}

SessionCookies::~SessionCookies() {
  // Another keeper may since have been stored on the same context; its entry is left alone.
  if (context_ && g_object_get_data(G_OBJECT(context_), kSessionCookiesData) == this) {
    g_object_set_data(G_OBJECT(context_), kSessionCookiesData, nullptr);
  }
  if (changed_handler_) g_signal_handler_disconnect(manager_.get(), changed_handler_);
  // Removing a source runs on_watch_removed, which frees the Watch but does not touch watches_, so
  // the loop stays valid.
  for (const auto& [pid, source] : watches_) g_source_remove(source);
  forget_kept();
}

void SessionCookies::set_erp_url(const std::string& url) {
  if (url == erp_url_) return;
  // Set before the event, since the reads it may lead to take the address from erp_url_.
  erp_url_ = url;
  feed(shell::ErpAddressSet{});
}

void SessionCookies::follow(WebKitWebView* view) {
  // The closure owns the weak pointer and deletes it when the handler goes with the view.
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), weak_of(shared_from_this()),
                        +[](gpointer weak, GClosure*) { delete static_cast<Weak*>(weak); }, GConnectFlags(0));
}

void SessionCookies::feed(const shell::CookieKeeperEvent& event) {
  for (const auto& action : keeper_.on(event)) perform(action);
}

void SessionCookies::perform(const shell::CookieKeeperAction& action) {
  std::visit(base::overloaded{
                 [this](const shell::ForgetKeptCookies&) { forget_kept(); },
                 [this](const shell::ReadErpCookies&) {
                   webkit_cookie_manager_get_cookies(manager_.get(), erp_url_.c_str(), nullptr, on_cookies_read,
                                                     weak_of(shared_from_this()));
                 },
                 [this](const shell::WatchNetworkProcesses&) { watch_network_processes(); },
                 [this](const shell::AddKeptCookies&) { add_kept(); },
                 [this](const shell::ReadBackKeptCookies&) {
                   webkit_cookie_manager_get_cookies(manager_.get(), erp_url_.c_str(), nullptr, on_cookies_verified,
                                                     weak_of(shared_from_this()));
                 },
                 [this](const shell::GiveBackAfter& a) {
                   // The timer is not removed when the keeper goes: it then fires once, finds the
                   // weak pointer expired and ends.
                   g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(a.wait.count()), on_retry_due,
                                      weak_of(shared_from_this()),
                                      +[](gpointer weak) { delete static_cast<Weak*>(weak); });
                 },
             },
             action);
}

void SessionCookies::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer weak) {
  // `weak` is only borrowed here, as it serves every load of the view.
  if (event != WEBKIT_LOAD_FINISHED) return;
  guarded("the cookies after a load", [&] {
    if (const auto keeper = static_cast<Weak*>(weak)->lock()) keeper->feed(shell::CookiesMayHaveChanged{});
  });
}

void SessionCookies::forget_kept() {
  for (SoupCookie* cookie : kept_) soup_cookie_free(cookie);
  kept_.clear();
}

void SessionCookies::on_cookies_changed(WebKitCookieManager*, gpointer self) {
  guarded("a change of the cookies", [&] { static_cast<SessionCookies*>(self)->feed(shell::CookiesMayHaveChanged{}); });
}

void SessionCookies::on_cookies_read(GObject* manager, GAsyncResult* result, gpointer weak) {
  // Each read has its own weak pointer, taken over here so that it is freed on every path.
  const std::unique_ptr<Weak> owner(static_cast<Weak*>(weak));
  guarded("the ERP's cookies", [&] {
    // Finished even when the keeper is gone, because the returned list has to be freed.
    GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    if (const auto keeper = owner->lock()) {
      // Kept first, so that the event carries the new count.
      keeper->keep(cookies);
      keeper->feed(shell::CookiesRead{keeper->kept_.size()});
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  });
}

// What the engine sends to the ERP now replaces what was kept: a sign-out clears it.
void SessionCookies::keep(GList* cookies) {
  // `all` and `facts` run in parallel, so an index chosen from the facts finds its cookie: with 0
  // and 2 chosen out of three, all[0] and all[2] are copied. Copies are needed because the caller
  // frees the list.
  std::vector<SoupCookie*> all;
  std::vector<shell::CookieFacts> facts;
  for (GList* item = cookies; item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    all.push_back(cookie);
    const char* name = soup_cookie_get_name(cookie);
    const char* domain = soup_cookie_get_domain(cookie);
    const char* path = soup_cookie_get_path(cookie);
    // A null name, domain or path becomes an empty string, as std::string cannot be built from
    // null. A cookie without an expiry date is a session cookie.
    facts.push_back({name ? name : "", domain ? domain : "", path ? path : "", soup_cookie_get_expires(cookie) != nullptr});
  }
  forget_kept();
  for (const std::size_t index : shell::session_cookies_to_keep(facts)) kept_.push_back(soup_cookie_copy(all[index]));
}

// The network processes running now, each once; their end gives the cookies back.
void SessionCookies::watch_network_processes() {
  for (const pid_t pid : shell::descendant_processes_named(::getpid(), shell::kNetworkProcessName)) {
    if (watches_.count(pid)) continue;
    base::UniqueFd end = shell::watch_process_end(pid);
    // Not recorded in watches_, so a later call tries this process again if it is still running.
    if (!end) continue;
    // Read before `end` is moved into the Watch, which leaves it empty.
    const int fd = end.get();
    auto* watch = new Watch{weak_from_this(), pid, std::move(end)};
    watches_[pid] = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, on_network_process_ended, watch, on_watch_removed);
  }
}

gboolean SessionCookies::on_network_process_ended(gint, GIOCondition, gpointer data) {
  guarded("the end of a network process", [&] {
    const auto* watch = static_cast<Watch*>(data);
    if (const auto keeper = watch->owner.lock()) {
      // Erased before the event: the source ends with this call, so the destructor must not remove
      // its id again, and a watch started by the event must not be skipped over a stale entry. The
      // Watch itself lives until on_watch_removed.
      keeper->watches_.erase(watch->pid);
      keeper->feed(shell::WatchedProcessEnded{});
    }
  });
  return G_SOURCE_REMOVE;
}

void SessionCookies::on_watch_removed(gpointer data) {
  guarded("a watch's end", [&] { delete static_cast<Watch*>(data); });
}

void SessionCookies::add_kept() {
  // Each cookie reports back by itself: three kept cookies lead to three KeptCookieAdded events,
  // and none kept leads to none.
  for (SoupCookie* cookie : kept_) {
    webkit_cookie_manager_add_cookie(manager_.get(), cookie, nullptr, on_cookie_added, weak_of(shared_from_this()));
  }
}

void SessionCookies::on_cookie_added(GObject* manager, GAsyncResult* result, gpointer weak) {
  const std::unique_ptr<Weak> owner(static_cast<Weak*>(weak));
  guarded("a cookie given back", [&] {
    // The result is not looked at, so a failed add is reported like any other; on_cookies_verified
    // finds out whether the cookies are really there.
    webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    if (const auto keeper = owner->lock()) keeper->feed(shell::KeptCookieAdded{});
  });
}

void SessionCookies::on_cookies_verified(GObject* manager, GAsyncResult* result, gpointer weak) {
  const std::unique_ptr<Weak> owner(static_cast<Weak*>(weak));
  guarded("the cookies given back", [&] {
    GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    if (const auto keeper = owner->lock()) {
      // Counts the kept cookies that the engine has again, each at most once because of the break.
      // With three kept and two found the event says false; with none kept it says true. A cookie
      // of the same name but another value is no match.
      std::size_t present = 0;
      for (SoupCookie* kept : keeper->kept_) {
        for (GList* item = cookies; item; item = item->next) {
          if (soup_cookie_equal(kept, static_cast<SoupCookie*>(item->data))) {
            ++present;
            break;
          }
        }
      }
      keeper->feed(shell::KeptCookiesReadBack{present == keeper->kept_.size()});
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  });
}

gboolean SessionCookies::on_retry_due(gpointer weak) {
  guarded("giving the cookies back again", [&] {
    // The timer's destroy function deletes `weak`, so it is not freed here.
    if (const auto keeper = static_cast<Weak*>(weak)->lock()) keeper->feed(shell::GiveBackDue{});
  });
  return G_SOURCE_REMOVE;
}

// The pointer is borrowed and is valid only while the keeper lives; its destructor clears the
// entry.
const SessionCookies* session_cookies_for_tests(WebKitWebContext* context) {
  return static_cast<const SessionCookies*>(g_object_get_data(G_OBJECT(context), kSessionCookiesData));
}

}  // namespace quendal::gtk
