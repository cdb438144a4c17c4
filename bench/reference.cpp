// The reference: a bare WebKitGTK web view doing the same work as the client, so that every
// figure of the benchmarks can be read as a ratio against the engine's own cost.
//
//   reference URL [PINNED_CERT.pem HOST]   load URL (the ERP login page), like the client
//   reference --bench SCRIPT.js            load ref://localhost/, run SCRIPT's async body,
//                                          print the JSON it returns, exit
//   reference --pages MODE N INVOKES CERT.pem HOST URL...   the page-load benchmarks (navigate.hpp):
//                                          "navigate", "long-day" or "download", with the
//                                          same pinning as the client; downloads go to the
//                                          desktop's download directory through a plain handler
//
// One window of 1280 x 800, one web view whose web data lives in
// $XDG_DATA_HOME/com.quendal.reference with text cookies (the client's settings), and one
// secure custom scheme "ref": /const answers a constant text, /json the same text as JSON, /echo
// answers the request body, /index.html and /main.js the client's own starter-page files with
// the two headers its app scheme sends, every other path a tiny page. A second scheme "refx" answers the
// same, reads each request's headers and body and answers with the four headers of the client's
// ipc answers: a page at ref://localhost calls it across origins, as the client's page calls its
// ipc scheme.
//
// REFERENCE_EXPERIMENTS (a comma list) changes one engine setting at a time for the start-up
// experiments of the bench:
//   cache-viewer        cache model "document viewer" (no page cache, smallest memory caches)
//   cache-doc-browser   cache model "document browser"
//   pressure            memory-pressure settings for the web and network processes
//                       (a 384 MB limit, polled every second)
//   early-network       start the network process before the window (a DNS prefetch of the host)
//   cpu-render          draw on the CPU (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1), not through GL
//   no-accel            hardware acceleration policy "never"
//   gdk-gl-off          GDK_GL=disable: GDK opens no GL at start (the engine still may)
//
// and gives it the client's pieces one at a time, for the in-page bisection of the bench:
//   sandbox             the web-content sandbox, as the client runs it (bench.py turns it on for
//                       the reference of every table; REFERENCE_SANDBOX=0 leaves it off)
//   ucm                 a user content manager of its own, passed when the view is made
//   scripts             (with ucm) the client's document-start scripts, top frame only, read in
//                       name order from the files of $REFERENCE_SCRIPTS_DIR (bench_engine --dump-scripts)
//   ipc-handler         (with ucm) the script-message handler "ipc" and a handler of its signal
//   keys-world          (with ucm) the key-report script in a script world of its own, every frame,
//                       with its message handler in that world ($REFERENCE_SCRIPTS_DIR/keys/)
//   settings            every web-view setting the client sets
//   view-signals        the client's handlers of the view's signals (policy, load, buttons, close,
//                       load failures, web process end) and of the network monitor
//   downloads           a handler of the context's "download-started"
//   gtk-app             a registered GtkApplication (no identifier, not unique), as the client's
//   scheme-cors         both schemes also registered as CORS-enabled
//   scheme-local        both schemes also registered as local
//   idle-finish         every answer finished from an idle source (priority 200), not in the handler
//   all                 every piece above that the client has (sandbox to gtk-app)

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "navigate.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char kConstant[] = "Hello, Ada! You've been greeted from C++!";
constexpr const char kJsonConstant[] = "\"Hello, Ada! You've been greeted from C++!\"";
constexpr const char kPage[] = "<!doctype html><html><head><title>reference</title></head><body></body></html>";

std::string bench_body;

// The page-load modes.
std::string pages_mode;
bench::Navigator::Options pages;
std::unique_ptr<bench::Navigator> navigator;
bench::DownloadTimer download_timer;
int exit_status = 0;

// A plain download handler: the server's name in the desktop's download directory.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const char* directory = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  if (!directory || g_strcmp0(directory, g_get_home_dir()) == 0) directory = fallback;
  g_mkdir_with_parents(directory, 0700);
  gchar* path = g_build_filename(directory, suggested, nullptr);
  webkit_download_set_destination(download, path);
  g_free(path);
  g_free(fallback);
  return TRUE;
}
void on_download_finished(WebKitDownload* download, gpointer) {
  download_timer.finished(download);
  gtk_main_quit();
}
void on_download_failed(WebKitDownload*, GError* error, gpointer) {
  std::fprintf(stderr, "reference: the download failed: %s\n", error->message);
  exit_status = 1;
  gtk_main_quit();
}
void on_page_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

bool listed(const char* name) {
  const char* list = std::getenv("REFERENCE_EXPERIMENTS");
  if (!list) return false;
  const std::string text = std::string(",") + list + ",";
  return text.find(std::string(",") + name + ",") != std::string::npos;
}

// The client's pieces: each one alone, or all of them together.
bool experiment(const char* name) {
  static const char* const kClientPieces[] = {"sandbox", "ucm", "scripts", "ipc-handler", "keys-world",
                                              "settings", "view-signals", "downloads", "gtk-app"};
  if (listed(name)) return true;
  if (!listed("all")) return false;
  for (const char* piece : kClientPieces) {
    if (std::string(piece) == name) return true;
  }
  return false;
}

bool sandboxed() {
  const char* value = std::getenv("REFERENCE_SANDBOX");
  return experiment("sandbox") || (value && std::string(value) != "0");
}

// The files of a directory, in name order.
std::vector<std::string> texts_in(const std::string& directory) {
  std::vector<std::string> names;
  if (GDir* dir = g_dir_open(directory.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      if (g_str_has_suffix(name, ".js")) names.emplace_back(name);
    }
    g_dir_close(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> texts;
  for (const auto& name : names) {
    gchar* text = nullptr;
    gchar* path = g_build_filename(directory.c_str(), name.c_str(), nullptr);
    if (g_file_get_contents(path, &text, nullptr, nullptr)) texts.emplace_back(text);
    g_free(text);
    g_free(path);
  }
  return texts;
}

std::string scripts_dir() {
  const char* dir = std::getenv("REFERENCE_SCRIPTS_DIR");
  return dir ? dir : "";
}

void add_scripts(WebKitUserContentManager* manager) {
  for (const auto& text : texts_in(scripts_dir())) {
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  g_free(text);
}

void add_keys_world(WebKitUserContentManager* manager) {
  constexpr const char* kWorld = "quendal-window-keys";
  for (const auto& text : texts_in(scripts_dir() + "/keys")) {
    WebKitUserScript* script = webkit_user_script_new_for_world(
        text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_in_world(manager, "quendalWindowKey", kWorld);
  g_signal_connect(manager, "script-message-received::quendalWindowKey", G_CALLBACK(on_script_message), nullptr);
}

// Handlers that do what the client's do when nothing is asked of them.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  GUri* uri = g_uri_parse(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), G_URI_FLAGS_NONE,
                          nullptr);
  if (uri) g_uri_unref(uri);
  return FALSE;
}
void on_view_load(WebKitWebView* view, WebKitLoadEvent, gpointer) { (void)webkit_web_view_get_uri(view); }
gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer) { return event->button == 8 || event->button == 9; }
void on_view_close(WebKitWebView*, gpointer) {}
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return FALSE; }
gboolean on_tls_failed(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer) { return FALSE; }
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {}
void on_network_changed(GNetworkMonitor*, gboolean, gpointer) {}
void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer) {}

void connect_view_signals(WebKitWebView* view) {
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_view_load), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), nullptr);
  g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), nullptr);
}

void apply_client_settings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_page_cache(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  if (WebKitInputMethodContext* input_method = webkit_web_view_get_input_method_context(view)) {
    webkit_input_method_context_set_enable_preedit(input_method, FALSE);
  }
}

// The client's starter-page files its asset figures fetch, read once from its frontend
// directory: the same bytes, answered with the two headers the client's app scheme sends.
GBytes* frontend_file(const char* name) {
  gchar* contents = nullptr;
  gsize length = 0;
  const std::string path = std::string(REFERENCE_FRONTEND_DIR) + "/" + name;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    std::fprintf(stderr, "reference: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return g_bytes_new_take(contents, length);
}

void finish_asset(WebKitURISchemeRequest* request, GBytes* bytes, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "https://127.0.0.1:8443");
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Requests of the second scheme stand for the client's ipc calls: their headers are read and
// their answers carry the headers of an ipc answer.
bool is_shaped_like_ipc(WebKitURISchemeRequest* request) {
  return g_str_has_prefix(webkit_uri_scheme_request_get_uri(request), "refx:");
}

void finish_now(WebKitURISchemeRequest* request, GBytes* bytes, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  if (is_shaped_like_ipc(request)) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Bridge-Response", "ok");
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Bridge-Response");
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

struct Answer {
  WebKitURISchemeRequest* request;
  GBytes* bytes;
  const char* type;
};

void finish(WebKitURISchemeRequest* request, GBytes* bytes, const char* type) {
  if (!experiment("idle-finish")) return finish_now(request, bytes, type);
  g_object_ref(request);
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* answer = static_cast<Answer*>(data);
        finish_now(answer->request, answer->bytes, answer->type);
        g_object_unref(answer->request);
        delete answer;
        return G_SOURCE_REMOVE;
      },
      new Answer{request, bytes, type}, nullptr);
}

// A call's handler reads the call's headers and its body (the arguments) before it answers; the
// body is read as the client reads a small one, into a buffer on the stack.
void read_like_a_call(WebKitURISchemeRequest* request) {
  guint count = 0;
  soup_message_headers_foreach(
      webkit_uri_scheme_request_get_http_headers(request),
      [](const char*, const char*, gpointer data) { ++*static_cast<guint*>(data); }, &count);
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    guint8 chunk[16 * 1024];
    gsize got = 0;
    while (g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, nullptr) && got == sizeof chunk) {
    }
    g_object_unref(stream);
  }
}

void on_ref_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (is_shaped_like_ipc(request) && path != "/echo") read_like_a_call(request);
  if (path == "/const") return finish(request, g_bytes_new_static(kConstant, sizeof kConstant - 1), "text/plain");
  if (path == "/index.html" || path == "/main.js") {
    static GBytes* const index_html = frontend_file("index.html");
    static GBytes* const main_js = frontend_file("main.js");
    return path == "/main.js" ? finish_asset(request, main_js, "text/javascript")
                              : finish_asset(request, index_html, "text/html");
  }
  if (path == "/json") return finish(request, g_bytes_new_static(kJsonConstant, sizeof kJsonConstant - 1), "application/json");
  if (path == "/echo") {
    GByteArray* body = g_byte_array_new();
    if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
      guint8 chunk[65536];
      gsize got = 0;
      while (g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, nullptr) && got > 0) {
        g_byte_array_append(body, chunk, static_cast<guint>(got));
      }
      g_object_unref(stream);
    }
    return finish(request, g_byte_array_free_to_bytes(body), "application/octet-stream");
  }
  finish(request, g_bytes_new_static(kPage, sizeof kPage - 1), "text/html");
}

void on_bench_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    gchar* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    g_free(text);
    g_object_unref(value);
  } else {
    std::printf("{\"error\": \"%s\"}\n", error->message);
    g_error_free(error);
  }
  std::fflush(stdout);
  gtk_main_quit();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (navigator) return navigator->on_load_changed(event);
  if (event != WEBKIT_LOAD_FINISHED || bench_body.empty()) return;
  const std::string body = std::move(bench_body);
  bench_body.clear();
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_bench_done, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string url = argc > 1 ? argv[1] : "ref://localhost/";
  if (url == "--bench" && argc > 2) {
    gchar* text = nullptr;
    if (!g_file_get_contents(argv[2], &text, nullptr, nullptr)) return 2;
    bench_body = text;
    g_free(text);
    url = "ref://localhost/";
  }
  if (url == "--pages" && argc > 7) {
    pages_mode = argv[2];
    pages.count = std::atoi(argv[3]);
    pages.invokes_per_load = std::atoi(argv[4]);
    pages.long_day = pages_mode == "long-day";
    for (int i = 7; i < argc; ++i) pages.urls.emplace_back(argv[i]);
    // The reference's stand-in for an invoke from the ERP page: its call shaped like one.
    pages.call = "const calls = []; for (let i = 0; i < " + std::to_string(pages.invokes_per_load) +
                 "; i++) calls.push(fetch('refx://localhost/json', { method: 'POST', headers: {"
                 " 'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2',"
                 " 'Bridge-Invoke-Key': 'k9Xq2mN8pL4vR7tY1wZ5' }, body: JSON.stringify({ n: i }) })"
                 ".then((r) => r.json())); await Promise.all(calls); return 1;";
    url = pages.urls.front();
    argv[2] = argv[5];  // the certificate and host are pinned as for the login page
    argv[3] = argv[6];
    argc = 4;
  }
  if (experiment("cpu-render")) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
  if (experiment("gdk-gl-off")) setenv("GDK_GL", "disable", 1);
  gtk_init(nullptr, nullptr);
  GtkApplication* application = nullptr;
  if (experiment("gtk-app")) {
    // Registered, with no identifier and not unique, as the client's application is.
    application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_application_register(G_APPLICATION(application), nullptr, nullptr);
  }

  const char* data_home = std::getenv("XDG_DATA_HOME");
  gchar* data_directory = data_home ? g_build_filename(data_home, "com.quendal.reference", nullptr)
                                    : g_build_filename(g_get_home_dir(), ".local", "share", "com.quendal.reference", nullptr);
  g_mkdir_with_parents(data_directory, 0777);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_directory, "base-cache-directory", data_directory, nullptr);
  WebKitMemoryPressureSettings* pressure = nullptr;
  if (experiment("pressure")) {
    pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 384);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 1.0);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
  }
  WebKitWebContext* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                              "memory-pressure-settings", pressure, nullptr));
  if (pressure) webkit_memory_pressure_settings_free(pressure);
  if (sandboxed()) webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (experiment("downloads")) g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  if (experiment("cache-viewer")) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (experiment("cache-doc-browser")) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  gchar* cookies = g_build_filename(data_directory, "cookies", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  if (argc > 3 && bench_body.empty()) {
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], nullptr);
    if (certificate) {
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, argv[3]);
      g_object_unref(certificate);
    }
  }
  webkit_web_context_register_uri_scheme(context, "ref", on_ref_request, nullptr, nullptr);
  // A second scheme, so that the page at ref://localhost can make the cross-origin calls the
  // client's page makes to its ipc scheme.
  webkit_web_context_register_uri_scheme(context, "refx", on_ref_request, nullptr, nullptr);
  if (experiment("early-network") && argc > 3) webkit_web_context_prefetch_dns(context, argv[3]);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"ref", "refx"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    if (experiment("scheme-cors")) webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    if (experiment("scheme-local")) webkit_security_manager_register_uri_scheme_as_local(security, scheme);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  WebKitUserContentManager* manager_of_view = nullptr;
  if (experiment("ucm") || experiment("scripts") || experiment("ipc-handler") || experiment("keys-world")) {
    manager_of_view = webkit_user_content_manager_new();
    if (experiment("scripts")) add_scripts(manager_of_view);
    if (experiment("ipc-handler")) {
      webkit_user_content_manager_register_script_message_handler(manager_of_view, "ipc");
      g_signal_connect(manager_of_view, "script-message-received::ipc", G_CALLBACK(on_script_message), nullptr);
    }
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager_of_view, nullptr));
  // The client adds its key-report script once the view exists.
  if (experiment("keys-world")) add_keys_world(manager_of_view);
  if (experiment("settings")) apply_client_settings(WEBKIT_WEB_VIEW(view));
  if (experiment("view-signals")) connect_view_signals(WEBKIT_WEB_VIEW(view));
  if (experiment("no-accel")) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  if (pages_mode == "download") {
    g_signal_connect(context, "download-started", G_CALLBACK(on_page_download_started), nullptr);
    download_timer.started();
    WebKitDownload* download = webkit_web_view_download_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    g_object_unref(download);
  } else if (!pages_mode.empty()) {
    navigator = std::make_unique<bench::Navigator>(WEBKIT_WEB_VIEW(view), pages, [](int status) {
      exit_status = status;
      gtk_main_quit();
    });
    navigator->start();
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  }
  gtk_main();

  g_free(cookies);
  g_free(data_directory);
  g_object_unref(context);
  g_object_unref(manager);
  if (manager_of_view) g_object_unref(manager_of_view);
  if (application) g_object_unref(application);
  return exit_status;
}
