// The page-load benchmarks, shared by the reference and the client's harness: both drive their
// own web view the same way, from its "load-changed" signal.
//
//   navigate: load the two ERP pages alternately; after two uncounted loads (the cache is then
//             warm) time `count` loads and print {"navigate_erp_per_s": …}.
//   long day: the same pages `count` times, and after each load `invokes_per_load` calls of
//             `call` (a script whose promise settles once its calls have); it stops three times
//             to have its memory measured from outside, after the first load, half-way and at the
//             end: it prints "ready first", "ready half" or "ready last" and waits for a line on
//             standard input. The half-way stop tells caches that fill early from a steady leak.
//   download: start one download of `url` with `start_download`; {"download_MBps": …} once it
//             has finished (the caller says when, with `download_finished`).
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace bench {

class Navigator {
 public:
  struct Options {
    std::vector<std::string> urls;
    int count = 50;
    int invokes_per_load = 0;  // long day only
    std::string call;          // the body of an async function making those calls
    bool long_day = false;
  };

  Navigator(WebKitWebView* view, Options options, std::function<void(int)> done)
      : view_(view), options_(std::move(options)), done_(std::move(done)) {
    // What happens to the view besides the loads asked for goes to standard error (the bench's log).
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), this);
  }

  void start() { next(); }

  // Call for every "load-changed" of the view.
  void on_load_changed(WebKitLoadEvent event) {
    if (calls_pending_ && !finished_) {
      const char* uri = webkit_web_view_get_uri(view_);
      std::fprintf(stderr, "navigate: load event %d of %s after load %d while its calls are in flight\n",
                   static_cast<int>(event), uri ? uri : "(none)", loads_);
    }
    if (event != WEBKIT_LOAD_FINISHED || finished_) return;
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri || !g_str_has_prefix(uri, "https:")) return;
    ++loads_;
    if (!options_.long_day) {
      if (loads_ == kWarmLoads) started_ = std::chrono::steady_clock::now();
      if (loads_ == kWarmLoads + options_.count) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
        std::printf("{\"navigate_erp_per_s\": %.3f}\n", options_.count / elapsed.count());
        return finish(0);
      }
      return next();
    }
    if (loads_ == 1) wait_for_go("first");
    if (loads_ == options_.count / 2) wait_for_go("half");
    if (loads_ >= options_.count) {
      wait_for_go("last");
      std::printf("{\"long_day_loads\": %d, \"long_day_invokes\": %d}\n", loads_, invokes_);
      return finish(0);
    }
    if (options_.invokes_per_load == 0) return next();
    calls_pending_ = true;
    // The document is marked with its load's number: a failure then tells a document replaced
    // under the calls (a reload, a crash) from calls whose answer was lost in the same document.
    const std::string call = "globalThis.__benchLoad = " + std::to_string(loads_) + "; " + options_.call;
    webkit_web_view_call_async_javascript_function(view_, call.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_calls_done, this);
    stall_if_asked();
  }

 private:
  static constexpr int kWarmLoads = 2;

  void next() {
    const auto& url = options_.urls[static_cast<std::size_t>(loads_) % options_.urls.size()];
    webkit_web_view_load_uri(view_, url.c_str());
  }

  // BENCH_LONG_DAY_STALL="LOAD:SECONDS" blocks the main loop for SECONDS right after the calls of
  // load LOAD (and of every LOADth load after it) are sent, as a busy desktop may: what the engine
  // and the program do with calls in flight over such a stall shows in the log.
  void stall_if_asked() const {
    const char* stall = std::getenv("BENCH_LONG_DAY_STALL");
    int every = 0;
    double seconds = 0;
    if (!stall || std::sscanf(stall, "%d:%lf", &every, &seconds) != 2 || every <= 0 || loads_ % every != 0) return;
    std::fprintf(stderr, "navigate: the main loop stalls for %.1f s after load %d\n", seconds, loads_);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }

  // Memory is measured from outside while the program stands still.
  static void wait_for_go(const char* mark) {
    std::printf("ready %s\n", mark);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
  }

  static void on_calls_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Navigator*>(data);
    self->calls_pending_ = false;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
      const char* uri = webkit_web_view_get_uri(self->view_);
      std::fprintf(stderr, "long day: the calls after load %d failed (the view on %s): %s\n", self->loads_,
                   uri ? uri : "(none)", error->message);
      g_error_free(error);
      webkit_web_view_evaluate_javascript(self->view_, "String(globalThis.__benchLoad) + ' ' + document.readyState",
                                          -1, nullptr, nullptr, nullptr, on_document_read, self);
      return;
    }
    g_object_unref(value);
    self->invokes_ += self->options_.invokes_per_load;
    self->next();
  }

  static void on_document_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Navigator*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
      gchar* text = jsc_value_to_string(value);
      std::fprintf(stderr, "long day: the document now: load mark and state %s (undefined: another document)\n", text);
      g_free(text);
      g_object_unref(value);
    } else {
      std::fprintf(stderr, "long day: the document cannot be read: %s\n", error->message);
      g_error_free(error);
    }
    self->finish(1);
  }

  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    std::fprintf(stderr, "navigate: the web process ended (reason %d) after load %d\n", static_cast<int>(reason),
                 static_cast<Navigator*>(data)->loads_);
  }
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
    std::fprintf(stderr, "navigate: the load of %s failed after load %d: %s\n", uri ? uri : "(none)",
                 static_cast<Navigator*>(data)->loads_, error ? error->message : "");
    return FALSE;
  }
  static void on_responsive(WebKitWebView* view, GParamSpec*, gpointer data) {
    std::fprintf(stderr, "navigate: the web process is %s after load %d\n",
                 webkit_web_view_get_is_web_process_responsive(view) ? "responsive again" : "unresponsive",
                 static_cast<Navigator*>(data)->loads_);
  }

  void finish(int status) {
    finished_ = true;
    std::fflush(stdout);
    done_(status);
  }

  WebKitWebView* view_;
  Options options_;
  std::function<void(int)> done_;
  int loads_ = 0;
  int invokes_ = 0;
  bool finished_ = false;
  bool calls_pending_ = false;
  std::chrono::steady_clock::time_point started_;
};

// Times one download from its start to its end, in MB (10^6 bytes) per second.
class DownloadTimer {
 public:
  void started() { started_ = std::chrono::steady_clock::now(); }
  void finished(WebKitDownload* download) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
    const double bytes = static_cast<double>(webkit_download_get_received_data_length(download));
    std::printf("{\"download_512MiB_MBps\": %.3f, \"download_bytes\": %.0f}\n", bytes / 1e6 / elapsed.count(), bytes);
    std::fflush(stdout);
  }

 private:
  std::chrono::steady_clock::time_point started_;
};

}  // namespace bench
