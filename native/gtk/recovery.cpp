#include "gtk/recovery.hpp"

#include <gio/gio.h>

#include <chrono>
#include <optional>

#include "base/gobject.hpp"
#include "base/url.hpp"
#include "gtk/main_thread.hpp"
#include "shell/recovery.hpp"

namespace quendal::gtk {
namespace {

using shell::LoadFault;

LoadFault classify(const GError* error) {
  // Only the engine's own cancellation is a user's or a newer load's doing.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return LoadFault::Cancelled;
  // A load in flight when the network process dies ends with GIO's "Operation was cancelled"
  // (for which the engine shows its own bare page) or with "WebKit encountered an internal
  // error" in the engine's private "WebKitErrorDomain" (WebKitGTK 2.50). Both are retried.
  constexpr int kInternalError = 300;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      (g_strcmp0(g_quark_to_string(error->domain), "WebKitErrorDomain") == 0 && error->code == kInternalError)) {
    return LoadFault::Interrupted;
  }
  // A response turned into a download, a type the engine cannot show, a blocked port: the
  // engine's decisions, not failures of the server.
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return LoadFault::PolicyDecision;
  }
  if (error->domain == G_RESOLVER_ERROR) return LoadFault::NameNotFound;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND: return LoadFault::NameNotFound;
      case G_IO_ERROR_TIMED_OUT: return LoadFault::TimedOut;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
        return LoadFault::Unreachable;
      default: break;
    }
  }
  return LoadFault::Other;
}

// "host" or "host:port" as the user typed it into nothing: what the page names.
std::string shown_host(const std::optional<base::Url>& url) {
  if (!url || !url->has_host) return {};
  return url->port ? url->host + ":" + std::to_string(*url->port) : url->host;
}

class Recovery {
 public:
  Recovery(WebKitWebView* view, WebKitWebContext* context, RecoveryOptions options)
      : view_(view), context_(base::g_object_ptr<WebKitWebContext>::retain(context)), options_(std::move(options)) {
    if (!options_.pinned_certificate_pem.empty()) {
      pinned_ = base::g_object_ptr<GTlsCertificate>::adopt(
          g_tls_certificate_new_from_pem(options_.pinned_certificate_pem.c_str(), -1, nullptr));
    }
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    monitor_ = g_network_monitor_get_default();
    monitor_handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
  }

  ~Recovery() {
    cancel_retry();
    if (monitor_handler_) g_signal_handler_disconnect(monitor_, monitor_handler_);
  }

  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

 private:
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    // An ending that the program asked for is not a crash; an exceeded memory limit is handled
    // like one.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    static_cast<Recovery*>(data)->page_process_ended();
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
    auto* self = static_cast<Recovery*>(data);
    // A replaced load of the error page itself leaves nothing of ours loading.
    self->error_page_loading_ = false;
    const auto fault = classify(error);
    if (!shell::is_failure(fault)) return FALSE;  // the engine's own handling
    self->show_error(fault, uri ? uri : "", error->message ? error->message : "");
    return TRUE;
  }

  static gboolean on_load_failed_with_tls_errors(WebKitWebView*, const char* uri, GTlsCertificate* certificate,
                                                 GTlsCertificateFlags, gpointer data) {
    auto* self = static_cast<Recovery*>(data);
    self->error_page_loading_ = false;
    const std::string failed = uri ? uri : "";
    const auto url = base::Url::parse(failed);
    // A network process started after a crash has forgotten the certificates allowed for hosts.
    // Exactly the pinned certificate on exactly the pinned host is allowed again, once per load.
    if (self->pinned_ && url && url->host == self->options_.pinned_host && certificate &&
        g_tls_certificate_is_same(certificate, self->pinned_.get()) && !self->pin_renewed_) {
      self->pin_renewed_ = true;
      webkit_web_context_allow_tls_certificate_for_host(self->context_.get(), self->pinned_.get(),
                                                        self->options_.pinned_host.c_str());
      self->load_later(failed);
      return TRUE;
    }
    self->show_error(LoadFault::UntrustedCertificate, failed, "");
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Recovery*>(data);
    // Another page asked for while the error page waits: the failed one is not brought back.
    if (event == WEBKIT_LOAD_STARTED && !self->error_page_loading_) self->cancel_retry();
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (self->error_page_loading_) {
      self->error_page_loading_ = false;
      return;
    }
    // A page of the server's own arrived: whatever failed before has recovered.
    self->failed_uri_.clear();
    self->schedule_.reset();
    self->pin_renewed_ = false;
    self->cancel_retry();
  }

  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<Recovery*>(data);
    if (!available || self->failed_uri_.empty() || !self->retry_source_) return;
    self->cancel_retry();
    self->retry_now();
  }

  static gboolean on_retry_due(gpointer data) {
    auto* self = static_cast<Recovery*>(data);
    self->retry_source_ = 0;
    self->retry_now();
    return G_SOURCE_REMOVE;
  }

  void page_process_ended() {
    const char* current = webkit_web_view_get_uri(view_);
    const std::string uri = current ? current : "";
    if (uri.empty()) return;
    if (guard_.should_reload(std::chrono::steady_clock::now())) {
      // A fresh GET of the page the user was on: the session is in the cookies. A reload could
      // repeat a form's POST.
      load_later(uri);
    } else {
      show_error(LoadFault::Crashed, uri, "");
    }
  }

  void show_error(LoadFault fault, const std::string& uri, const std::string& message) {
    const auto url = base::Url::parse(uri);
    const std::string host = shown_host(url);
    const auto text = shell::error_page_text(fault, host, message);
    const std::string page = shell::render_error_page(options_.error_page_template, text, host, uri);
    error_page_loading_ = true;
    // Shown under the failed page's address: the view stays on the remote origin, whose page
    // may call no command, and the button's load of that address is the retry.
    webkit_web_view_load_alternate_html(view_, page.c_str(), uri.c_str(), uri.c_str());

    cancel_retry();
    if (!shell::retries_by_itself(fault)) return;
    if (uri != failed_uri_) {
      failed_uri_ = uri;
      schedule_.reset();
    }
    const auto pause = schedule_.next();
    retry_source_ = g_timeout_add_seconds(static_cast<guint>(pause.count()), on_retry_due, this);
  }

  void retry_now() {
    if (failed_uri_.empty()) return;
    pin_renewed_ = false;
    webkit_web_view_load_uri(view_, failed_uri_.c_str());
  }

  // Starting a load from inside the engine's own signal is left to the next loop turn.
  void load_later(const std::string& uri) {
    auto view = base::g_object_ptr<WebKitWebView>::retain(view_);
    post_to_main([view, uri] { webkit_web_view_load_uri(view.get(), uri.c_str()); });
  }

  void cancel_retry() {
    if (retry_source_) g_source_remove(retry_source_);
    retry_source_ = 0;
  }

  WebKitWebView* view_;  // owns this object
  base::g_object_ptr<WebKitWebContext> context_;
  RecoveryOptions options_;
  base::g_object_ptr<GTlsCertificate> pinned_;
  GNetworkMonitor* monitor_ = nullptr;  // the process's default monitor (transfer none)
  gulong monitor_handler_ = 0;
  shell::CrashLoopGuard guard_;
  shell::RetrySchedule schedule_;
  std::string failed_uri_;  // the load that retries bring back; empty when nothing failed
  guint retry_source_ = 0;
  bool error_page_loading_ = false;
  bool pin_renewed_ = false;
};

}  // namespace

void attach_recovery(WebKitWebView* view, WebKitWebContext* context, RecoveryOptions options) {
  auto* recovery = new Recovery(view, context, std::move(options));
  g_object_set_data_full(G_OBJECT(view), "quendal-recovery", recovery,
                         +[](gpointer data) { delete static_cast<Recovery*>(data); });
}

}  // namespace quendal::gtk
