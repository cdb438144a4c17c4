// The client's side of the in-page benchmarks: the real application object (the program's
// plugins, command handler, permission tables, assets and page scripts) in this process, plus
// the engine tier's test plugin "test", which is what gives large replies and channels a
// command to run: the product ships none.
//
//   bench_engine SCRIPT.js     open the window `main` on the local starter page, run SCRIPT's
//                              async body there, print the JSON it returns, exit
//   bench_engine --refuse-ipc SCRIPT.js   the same in a local page whose content-security
//                              policy refuses the ipc scheme (calls use script messages)
//   bench_engine --context N   build the compiled context N times; print the median in µs
//   bench_engine --pages MODE N INVOKES CERT.pem HOST URL...   from the starter page, pin CERT for
//                              HOST and then, with MODE "navigate", time N loads of the URLs in
//                              turn; "long-day", N loads with INVOKES calls after each, stopping
//                              for its memory to be measured; "download", one download of the
//                              first URL (see navigate.hpp)
//   bench_engine --dump-scripts DIR   write the document-start scripts a web view of the client
//                              gets, in their order, as DIR/NN.js, and the key-report script as
//                              DIR/keys/01.js, for the reference's bisection experiments
//
// Unlike the engine tier's fixture, the run loop here blocks in g_main_loop_run, so no poll
// interval is added to a round trip.

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/page_scripts_render.hpp"
#include "opener/page_scripts.hpp"
#include "shell/page_scripts.hpp"
#include "shell/window_keys.hpp"
#include "engine_test_plugin.hpp"
#include "navigate.hpp"
#include "gtk/application.hpp"
#include "gtk/main_thread.hpp"

namespace quendal::engine_tests {
namespace {

gtk::Application* build_application() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  return build_test_application(std::string(data_home ? data_home : "/tmp") + "/com.quendal.erp");
}

}  // namespace

// The test plugin reaches the application through this accessor.
gtk::Application& application() {
  static gtk::Application* app = build_application();
  return *app;
}

}  // namespace quendal::engine_tests

namespace {

struct Run {
  GMainLoop* loop = nullptr;
  std::string body;
  bool refuse_ipc_scheme = false;  // first move to a page whose policy refuses the ipc scheme
  int status = 1;
  // The page-load modes: what to pin, then who drives the loads.
  std::string pages_mode, certificate, host;
  bench::Navigator::Options pages;
  std::unique_ptr<bench::Navigator> navigator;
  bench::DownloadTimer download;
};

void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* run = static_cast<Run*>(data);
  run->download.finished(download);
  run->status = 0;
  g_main_loop_quit(run->loop);
}

void on_download_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* run = static_cast<Run*>(data);
  std::fprintf(stderr, "bench: the download failed: %s\n", error->message);
  g_main_loop_quit(run->loop);
}

// The starter page has loaded: the ERP's certificate is trusted from now on, and the loads begin.
void start_pages(WebKitWebView* view, Run& run) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(run.certificate.c_str(), nullptr);
  if (certificate) {
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, run.host.c_str());
    g_object_unref(certificate);
  }
  if (run.pages_mode == "download-started") {
    // The client's own handler (its name, its notice) takes the download as it starts.
    run.download.started();
    WebKitDownload* download = webkit_web_view_download_uri(view, run.pages.urls.front().c_str());
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), &run);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), &run);
    g_object_unref(download);
    return;
  }
  run.navigator = std::make_unique<bench::Navigator>(view, run.pages, [&run](int status) {
    run.status = status;
    g_main_loop_quit(run.loop);
  });
  run.navigator->start();
}

void on_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    gchar* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    g_free(text);
    g_object_unref(value);
    run->status = 0;
  } else {
    std::fprintf(stderr, "bench: the script failed: %s\n", error->message);
    g_error_free(error);
  }
  g_main_loop_quit(run->loop);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (!run->pages_mode.empty()) {
    if (run->navigator) return run->navigator->on_load_changed(event);
    if (event == WEBKIT_LOAD_FINISHED && run->pages_mode != "download-started") {
      if (run->pages_mode == "download") run->pages_mode = "download-started";
      start_pages(view, *run);
    }
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED || run->body.empty()) return;
  if (run->refuse_ipc_scheme) {
    run->refuse_ipc_scheme = false;
    webkit_web_view_load_html(view,
                              "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\">"
                              "</head><body></body></html>",
                              "quendal://localhost/csp.html");
    return;
  }
  const std::string body = std::move(run->body);
  run->body.clear();
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, on_done,
                                                 run);
}

int time_context_build(int count) {
  std::vector<double> micros;
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto context = quendal::app::build_compiled_context(quendal::web::AssetTable::embedded());
    const auto stop = std::chrono::steady_clock::now();
    if (!context) return 2;
    micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("{\"context_build_us\": %.1f}\n", micros[micros.size() / 2]);
  return 0;
}

// The scripts in the order the client installs them: bootstrap, transport, metadata, core, each
// plugin's script in its wrapper (path, window drag, the opener's link clicks), the global API.
int dump_scripts(const std::string& directory) {
  using namespace quendal;
  const auto wrap = [](std::string_view script) { return "(function () { " + std::string(script) + " })();"; };
  auto context = app::build_compiled_context(web::AssetTable::embedded());
  if (!context) return 2;
  std::vector<std::string> scripts = {std::string(scripts::bridge_bootstrap),
                                      bridge::render_transport_script("k9Xq2mN8pL4vR7tY1wZ5"),
                                      bridge::render_metadata_script("main", "main"),
                                      bridge::render_core_script(false),
                                      wrap(scripts::shell_path_plugin),
                                      wrap(scripts::shell_window_drag),
                                      wrap(scripts::opener_link_click)};
  for (const auto script : *(*context)->global_api_scripts) scripts.emplace_back(script);
  g_mkdir_with_parents((directory + "/keys").c_str(), 0700);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/%02zu.js", i + 1);
    if (!g_file_set_contents((directory + name).c_str(), scripts[i].data(), static_cast<gssize>(scripts[i].size()),
                             nullptr)) {
      return 2;
    }
  }
  const std::string keys = quendal::shell::render_window_key_script();
  return g_file_set_contents((directory + "/keys/01.js").c_str(), keys.data(), static_cast<gssize>(keys.size()),
                             nullptr)
             ? 0
             : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--context") return time_context_build(std::atoi(argv[2]));
  if (argc > 2 && std::string(argv[1]) == "--dump-scripts") return dump_scripts(argv[2]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SCRIPT.js | --context N\n", argv[0]);
    return 2;
  }
  Run run;
  if (argc > 7 && std::string(argv[1]) == "--pages") {
    run.pages_mode = argv[2];
    run.pages.count = std::atoi(argv[3]);
    run.pages.invokes_per_load = std::atoi(argv[4]);
    run.pages.long_day = run.pages_mode == "long-day";
    run.certificate = argv[5];
    run.host = argv[6];
    for (int i = 7; i < argc; ++i) run.pages.urls.emplace_back(argv[i]);
    // The ERP page is a remote page: the harness's capability lets it call the test plugin.
    run.pages.call = "const calls = []; for (let i = 0; i < " + std::to_string(run.pages.invokes_per_load) +
                     "; i++) calls.push(window.__BRIDGE__.core.invoke('plugin:test|echo', { n: i }));"
                     " await Promise.all(calls); return 1;";
  } else {
    const char* script = argv[1];
    if (argc > 2 && std::string(argv[1]) == "--refuse-ipc") {
      run.refuse_ipc_scheme = true;
      script = argv[2];
    }
    gchar* text = nullptr;
    if (!g_file_get_contents(script, &text, nullptr, nullptr)) return 2;
    run.body = text;
    g_free(text);
  }

  auto& application = quendal::engine_tests::application();
  quendal::shell::WindowOptions options;
  options.label = "main";
  options.title = "Quendal ERP";
  options.width = 1280;
  options.height = 800;
  options.start_url = "quendal://localhost/index.html";
  if (auto created = application.create_window(options); !created.ok()) {
    std::fprintf(stderr, "bench: %s\n", created.error().c_str());
    return 2;
  }
  run.loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(application.webview("main"), "load-changed", G_CALLBACK(on_load_changed), &run);
  g_main_loop_run(run.loop);
  std::fflush(stdout);
  // The application object is built to live for the whole process; end without tearing it down.
  std::_Exit(run.status);
}
