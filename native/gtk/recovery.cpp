#include "gtk/recovery.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <type_traits>

#include "base/i18n.hpp"
#include "gtk/guard.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/window_bar.hpp"
#include "shell/recovery.hpp"

namespace quendal::gtk {
namespace {

using shell::LoadFault;

// The shell's classification names the codes by value; these are the headers' names for them.
namespace codes = shell::load_errors;
static_assert(codes::kWebKitNetworkCancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
static_assert(static_cast<int>(codes::Io::Cancelled) == G_IO_ERROR_CANCELLED);
static_assert(static_cast<int>(codes::Io::TimedOut) == G_IO_ERROR_TIMED_OUT);
static_assert(static_cast<int>(codes::Io::HostNotFound) == G_IO_ERROR_HOST_NOT_FOUND);
static_assert(static_cast<int>(codes::Io::HostUnreachable) == G_IO_ERROR_HOST_UNREACHABLE);
static_assert(static_cast<int>(codes::Io::NetworkUnreachable) == G_IO_ERROR_NETWORK_UNREACHABLE);
static_assert(static_cast<int>(codes::Io::ConnectionRefused) == G_IO_ERROR_CONNECTION_REFUSED);
static_assert(static_cast<int>(codes::Io::ConnectionClosed) == G_IO_ERROR_CONNECTION_CLOSED);
static_assert(static_cast<int>(codes::Io::NotConnected) == G_IO_ERROR_NOT_CONNECTED);

LoadFault classify(const GError* error) {
  if (!error) return LoadFault::Other;
  const char* domain = g_quark_to_string(error->domain);
  return shell::classify_load_error(domain ? domain : "", error->code);
}

shell::ProcessEnd process_end_of(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return shell::ProcessEnd::ByProgram;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return shell::ProcessEnd::ExceededMemory;
    case WEBKIT_WEB_PROCESS_CRASHED: break;
  }
  return shell::ProcessEnd::Crashed;
}

std::string text_of(const char* text) { return text ? text : ""; }

// One GLib timeout of the machine's; removed when it is cancelled or its owner goes.
class Timer {
 public:
  Timer(Recovery* owner, shell::RecoveryTimer which) : owner_(owner), which_(which) {}
  ~Timer() { cancel(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void start(std::chrono::milliseconds after) {
    cancel();
    source_ = g_timeout_add(static_cast<guint>(after.count()), on_due, this);
  }
  void cancel() {
    if (source_) g_source_remove(source_);
    source_ = 0;
  }
  bool running() const { return source_ != 0; }

 private:
  static gboolean on_due(gpointer data);

  Recovery* owner_;
  shell::RecoveryTimer which_;
  guint source_ = 0;
};

}  // namespace

class Recovery {
 public:
  Recovery(WebKitWebView* view, WebKitWebContext* context, RecoveryOptions options)
      : view_(view),
        context_(base::g_object_ptr<WebKitWebContext>::retain(context)),
        pinned_(std::move(options.pinned_certificate)),
        machine_({.start_url = options.start_url,
                  .pinned_host = pinned_ ? options.pinned_host : std::string(),
                  .page_template = std::move(options.error_page_template)}) {
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), this);
    waiting_bar_ = std::make_unique<WindowBar>(view, "waiting-bar");
    monitor_ = g_network_monitor_get_default();
    monitor_handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
  }

  ~Recovery() { stop(); }

  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

  shell::RecoveryMachine& machine() { return machine_; }
  bool retry_due() const { return retry_.running(); }
  bool response_wait_running() const { return response_.running(); }
  const WindowBar& waiting_bar() const { return *waiting_bar_; }

  // Hands `event` to the machine and performs its actions; true when one of them took the
  // failure over from the engine (our page, or the pin renewed and the page loaded again).
  bool perform(const shell::RecoveryEvent& event) {
    if (!view_) return false;
    bool took_over = false;
    for (auto& action : machine_.handle(event)) {
      std::visit([&](auto& a) { took_over |= perform_action(a); }, action);
    }
    return took_over;
  }

 private:
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    guarded("a web process end", [&] {
      static_cast<Recovery*>(data)->perform(shell::WebProcessEnded{
          process_end_of(reason), text_of(webkit_web_view_get_uri(view)), std::chrono::steady_clock::now()});
    });
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
    return guarded("a failed load", [&]() -> gboolean {
      const auto fault = classify(error);
      // The engine's words are a library's text: standard error keeps them, the page never shows them.
      if (shell::is_failure(fault) && error) {
        std::fprintf(stderr, "Quendal: page %s: could not be loaded: %s (%s %d)\n", text_of(uri).c_str(),
                     error->message, g_quark_to_string(error->domain), error->code);
      }
      return static_cast<Recovery*>(data)->perform(shell::LoadFailed{fault, text_of(uri)});
    }, FALSE);
  }

  static gboolean on_load_failed_with_tls_errors(WebKitWebView*, const char* uri, GTlsCertificate* certificate,
                                                 GTlsCertificateFlags, gpointer data) {
    auto* self = static_cast<Recovery*>(data);
    const bool pinned = self->pinned_ && certificate && g_tls_certificate_is_same(certificate, self->pinned_.get());
    guarded("a certificate failure", [&] { self->perform(shell::TlsFailed{text_of(uri), pinned}); });
    // Never the engine's own handling: it would offer nothing better than our page.
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Recovery*>(data);
    const std::string uri = text_of(webkit_web_view_get_uri(view));
    guarded("a load step", [&] {
      switch (event) {
        case WEBKIT_LOAD_STARTED: self->perform(shell::LoadStarted{uri}); break;
        case WEBKIT_LOAD_REDIRECTED: self->perform(shell::LoadRedirected{uri}); break;
        case WEBKIT_LOAD_COMMITTED: self->perform(shell::LoadCommitted{uri}); break;
        case WEBKIT_LOAD_FINISHED: break;
      }
    });
  }

  // A navigation's request names its method, which a load's start does not; the main frame's
  // response decision comes with its headers: the response has started.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<Recovery*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      guarded("a navigation", [&] {
        self->perform(shell::NavigationRequested{text_of(webkit_uri_request_get_uri(request)),
                                                 text_of(webkit_uri_request_get_http_method(request))});
      });
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
               webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      guarded("a response", [&] { self->perform(shell::ResponseStarted{}); });
    }
    return FALSE;  // the decision itself stays the engine's
  }

  // The record goes before its view, and this object with it; a view destroyed otherwise (while
  // a reference such as the print dialog's keeps it) is reached by nothing from here on, neither
  // a timer nor the network monitor.
  static void on_view_destroyed(GtkWidget*, gpointer data) {
    guarded("on_view_destroyed", [&] {
      static_cast<Recovery*>(data)->stop();
    });
  }

  void stop() {
    view_ = nullptr;
    retry_.cancel();
    response_.cancel();
    waiting_.cancel();
    waiting_bar_->hide();
    if (monitor_handler_) g_signal_handler_disconnect(monitor_, monitor_handler_);
    monitor_handler_ = 0;
  }

  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    guarded("a network change", [&] { static_cast<Recovery*>(data)->perform(shell::NetworkChanged{available != FALSE}); });
  }

  bool perform_action(const shell::ShowErrorPage& page) {
    webkit_web_view_load_alternate_html(view_, page.html.c_str(), page.url.c_str(), page.url.c_str());
    return true;
  }
  bool perform_action(const shell::LoadUrl& load) {
    // Starting a load from inside the engine's own signal is left to the next loop turn. The
    // reference keeps the view until then; once this object is gone (with its view's record)
    // nothing is loaded.
    auto view = base::g_object_ptr<WebKitWebView>::retain(view_);
    post_to_main([alive = std::weak_ptr<int>(alive_), view, url = load.url] {
      if (alive.lock()) webkit_web_view_load_uri(view.get(), url.c_str());
    });
    return false;
  }
  bool perform_action(const shell::StartTimer& start) {
    timer(start.timer).start(start.after);
    return false;
  }
  bool perform_action(const shell::CancelTimer& cancel) {
    timer(cancel.timer).cancel();
    return false;
  }
  bool perform_action(const shell::RenewPin& renew) {
    if (pinned_) webkit_web_context_allow_tls_certificate_for_host(context_.get(), pinned_.get(), renew.host.c_str());
    return true;
  }
  bool perform_action(const shell::StopLoad&) {
    webkit_web_view_stop_loading(view_);
    return false;
  }
  bool perform_action(const shell::ShowWaiting& waiting) {
    waiting_bar_->show(waiting.text, {{base::i18n::tr("Stop"), 0}}, GTK_MESSAGE_INFO,
                       [this](int) { perform(shell::StopChosen{}); });
    return false;
  }
  bool perform_action(const shell::HideWaiting&) {
    waiting_bar_->hide();
    return false;
  }

  Timer& timer(shell::RecoveryTimer which) {
    switch (which) {
      case shell::RecoveryTimer::Retry: return retry_;
      case shell::RecoveryTimer::Response: return response_;
      case shell::RecoveryTimer::Waiting: break;
    }
    return waiting_;
  }

  WebKitWebView* view_;  // its record holds a reference; none once the view is destroyed
  // Held while this object lives: work it posted to the loop runs only while it does.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  base::g_object_ptr<WebKitWebContext> context_;
  base::g_object_ptr<GTlsCertificate> pinned_;
  shell::RecoveryMachine machine_;
  GNetworkMonitor* monitor_ = nullptr;  // the process's default monitor (transfer none)
  gulong monitor_handler_ = 0;
  Timer retry_{this, shell::RecoveryTimer::Retry};
  Timer response_{this, shell::RecoveryTimer::Response};
  Timer waiting_{this, shell::RecoveryTimer::Waiting};
  std::unique_ptr<WindowBar> waiting_bar_;  // shown in the view's box while a load waits
};

namespace {

gboolean Timer::on_due(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  timer->source_ = 0;  // GLib removes the source as this returns
  guarded("a recovery timer", [&] { timer->owner_->perform(shell::TimerDue{timer->which_}); });
  return G_SOURCE_REMOVE;
}

}  // namespace

ViewObject<Recovery> attach_recovery(WebKitWebView* view, WebKitWebContext* context, RecoveryOptions options) {
  return own_view_object(new Recovery(view, context, std::move(options)), view);
}

void free_view_object(Recovery* recovery) { delete recovery; }

void set_recovery_waits_for_tests(Recovery* recovery, std::chrono::milliseconds response_limit,
                                  std::chrono::milliseconds waiting_shown_after) {
  if (!recovery) return;
  recovery->machine().set_response_limit(response_limit);
  recovery->machine().set_waiting_shown_after(waiting_shown_after);
}

bool retry_due_for_tests(const Recovery* recovery) { return recovery && recovery->retry_due(); }

bool response_wait_running_for_tests(const Recovery* recovery) {
  return recovery && recovery->response_wait_running();
}

GtkWidget* waiting_bar_for_tests(const Recovery* recovery) {
  return recovery ? recovery->waiting_bar().widget() : nullptr;
}

}  // namespace quendal::gtk
