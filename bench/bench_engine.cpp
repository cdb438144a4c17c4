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
//
// Unlike the engine tier's fixture, the run loop here blocks in g_main_loop_run, so no poll
// interval is added to a round trip.

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "engine_test_plugin.hpp"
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
};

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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--context") return time_context_build(std::atoi(argv[2]));
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SCRIPT.js | --context N\n", argv[0]);
    return 2;
  }
  Run run;
  const char* script = argv[1];
  if (argc > 2 && std::string(argv[1]) == "--refuse-ipc") {
    run.refuse_ipc_scheme = true;
    script = argv[2];
  }
  gchar* text = nullptr;
  if (!g_file_get_contents(script, &text, nullptr, nullptr)) return 2;
  run.body = text;
  g_free(text);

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
