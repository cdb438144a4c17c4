#pragma once
// The web contexts, one per data directory: the website data and cookies kept there, the pinned
// ERP certificate, remote automation, downloads, and the schemes registered on each (the app
// scheme, the ipc scheme, the plugins' schemes).

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/gobject.hpp"
#include "base/result.hpp"
#include "bridge/plugin.hpp"
#include "gtk/downloads.hpp"
#include "gtk/ipc_entry.hpp"
#include "gtk/session_cookies.hpp"
#include "gtk/site_permissions.hpp"
#include "shell/window_options.hpp"

namespace quendal::gtk {

// Loads GIO's TLS backend on a worker, so that the pinned certificate's parse in the first
// context_for finds it loaded (loading it, its TLS library included, takes longer than the
// parse). Only when a certificate is pinned.
void start_tls_backend_load(const shell::ShellConfig& config);

class WebContexts {
 public:
  // The web view an automation session works on (transfer none), or nullptr.
  using AutomationView = std::function<WebKitWebView*()>;

  // `notice_place_of` finds where a download's notice shows (the windows own those places).
  WebContexts(const shell::ShellConfig& config, const std::vector<bridge::UriSchemeProtocol>& plugin_schemes,
              IpcEntry& ipc, AutomationView automation_view, NoticePlaceOf notice_place_of)
      : config_(config),
        plugin_schemes_(plugin_schemes),
        ipc_(ipc),
        automation_view_(std::move(automation_view)),
        notice_place_of_(std::move(notice_place_of)) {}
  WebContexts(const WebContexts&) = delete;
  WebContexts& operator=(const WebContexts&) = delete;

  // The context of `data_directory` (transfer none), made on first use, with every scheme
  // registered once. The app scheme answers with the window origin of the first web view that
  // registered it.
  Result<WebKitWebContext*> context_for(const std::optional<std::string>& data_directory,
                                        const std::string& window_origin);
  // The notification answers of `data_directory`'s context; context_for has made it.
  NotificationAnswers& notification_answers(const std::optional<std::string>& data_directory) {
    return *contexts_.at(data_directory).notification_answers;
  }
  // The ERP's address whose session cookies `data_directory`'s context keeps across an end of
  // its network process, read again after each load of `view`; context_for has made the context.
  void keep_session_cookies_of(const std::optional<std::string>& data_directory, const std::string& erp_url,
                               WebKitWebView* view) {
    auto& keeper = *contexts_.at(data_directory).session_cookies;
    keeper.set_erp_url(erp_url);
    keeper.follow(view);
  }
  // Whether a driver may automate the web views (new web views are then controlled by it).
  bool automation() const { return automation_; }
  // The pinned ERP certificate (transfer none), or nullptr when none is pinned; parsed by the
  // first context_for.
  GTlsCertificate* pinned_certificate() const { return pinned_certificate_.get(); }

 private:
  struct ContextRecord {
    base::g_object_ptr<WebKitWebContext> context;
    std::shared_ptr<ContextDownloads> downloads;  // the context's downloads in flight
    std::shared_ptr<SessionCookies> session_cookies;  // the ERP's, across a network-process end
    std::set<std::string> schemes;
    std::unique_ptr<NotificationAnswers> notification_answers;  // read with the context
  };
  Result<WebKitWebContext*> make_context(const std::optional<std::string>& data_directory);
  Result<GTlsCertificate*> parse_pinned_certificate();  // nullptr when none is pinned
  void allow_automation(WebKitWebContext* context);
  void register_schemes(ContextRecord& record, const std::string& window_origin);

  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static gboolean on_spelling_idle(gpointer context);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession* session, gpointer self);

  const shell::ShellConfig& config_;
  const std::vector<bridge::UriSchemeProtocol>& plugin_schemes_;  // registered on every context
  IpcEntry& ipc_;
  AutomationView automation_view_;
  NoticePlaceOf notice_place_of_;
  std::map<std::optional<std::string>, ContextRecord> contexts_;
  base::g_object_ptr<GTlsCertificate> pinned_certificate_;  // parsed once, on first use
  bool automation_ = false;
  bool first_context_ = true;
};

}  // namespace quendal::gtk
