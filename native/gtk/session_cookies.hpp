#pragma once
// The ERP's session cookies kept across an end of the engine's network process
// (shell/session_cookies.hpp says why): read from the context's cookie manager as it changes and
// after each page load, given back to the new network process when the watched one ends.

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/gobject.hpp"
#include "shell/session_cookies.hpp"

namespace quendal::gtk {

class SessionCookies : public std::enable_shared_from_this<SessionCookies> {
 public:
  // Follows the cookie manager of `context` for cookies of `erp_url` once it is given one.
  static std::shared_ptr<SessionCookies> watch(WebKitWebContext* context);
  ~SessionCookies();
  SessionCookies(const SessionCookies&) = delete;
  SessionCookies& operator=(const SessionCookies&) = delete;

  // The ERP's address (the start page's): its cookies are the ones kept.
  void set_erp_url(const std::string& url);
  // Reads the cookies again after each page `view` loads, for as long as the view lives.
  void follow(WebKitWebView* view);

  // For the engine tests only: how many cookies are kept, and how many times they were given back.
  std::size_t kept_for_tests() const { return kept_.size(); }
  unsigned given_back_for_tests() const { return keeper_.given_back(); }

 private:
  explicit SessionCookies(WebKitWebContext* context);

  static void on_cookies_changed(WebKitCookieManager* manager, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer weak);
  static void on_cookies_read(GObject* manager, GAsyncResult* result, gpointer weak);
  static void on_cookie_added(GObject* manager, GAsyncResult* result, gpointer weak);
  static void on_cookies_verified(GObject* manager, GAsyncResult* result, gpointer weak);
  static gboolean on_retry_due(gpointer weak);
  static gboolean on_network_process_ended(gint fd, GIOCondition condition, gpointer weak);
  static void on_watch_removed(gpointer weak);

  void feed(const shell::CookieKeeperEvent& event);
  void perform(const shell::CookieKeeperAction& action);
  void keep(GList* cookies);
  void watch_network_processes();
  void add_kept();
  void forget_kept();

  WebKitWebContext* context_ = nullptr;  // outlives this: the context's record owns both
  base::g_object_ptr<WebKitCookieManager> manager_;
  gulong changed_handler_ = 0;
  std::string erp_url_;
  std::vector<SoupCookie*> kept_;  // owned copies
  std::map<int, guint> watches_;   // network process pid → its source
  shell::SessionCookieKeeper keeper_;  // when to read, give back and watch
};

// For the engine tests only: the keeper of `context`'s session cookies, or null.
const SessionCookies* session_cookies_for_tests(WebKitWebContext* context);

}  // namespace quendal::gtk
