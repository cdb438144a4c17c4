// The reference: a bare WebKitGTK web view doing the same work as the client, so that every
// figure of the benchmarks can be read as a ratio against the engine's own cost.
//
//   reference URL [PINNED_CERT.pem HOST]   load URL (the ERP login page), like the client
//   reference --bench SCRIPT.js            load ref://localhost/, run SCRIPT's async body,
//                                          print the JSON it returns, exit
//
// One window of 1280 x 800, one web view whose web data lives in
// $XDG_DATA_HOME/com.quendal.reference with text cookies (the client's settings), and one
// secure custom scheme "ref": /const answers a constant text, /json the same text as JSON, /echo
// answers the request body, every other path a tiny page. A second scheme "refx" answers the
// same, reads each request's headers and answers with the four headers of the client's ipc
// answers: a page at ref://localhost calls it across origins, as the client's page calls its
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

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char kConstant[] = "Hello, Ada! You've been greeted from C++!";
constexpr const char kJsonConstant[] = "\"Hello, Ada! You've been greeted from C++!\"";
constexpr const char kPage[] = "<!doctype html><html><head><title>reference</title></head><body></body></html>";

std::string bench_body;

bool experiment(const char* name) {
  const char* list = std::getenv("REFERENCE_EXPERIMENTS");
  if (!list) return false;
  const std::string text = std::string(",") + list + ",";
  return text.find(std::string(",") + name + ",") != std::string::npos;
}

// Requests of the second scheme stand for the client's ipc calls: their headers are read and
// their answers carry the headers of an ipc answer.
bool is_shaped_like_ipc(WebKitURISchemeRequest* request) {
  return g_str_has_prefix(webkit_uri_scheme_request_get_uri(request), "refx:");
}

void finish(WebKitURISchemeRequest* request, GBytes* bytes, const char* type) {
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

void on_ref_request(WebKitURISchemeRequest* request, gpointer) {
  if (is_shaped_like_ipc(request)) {
    guint count = 0;
    soup_message_headers_foreach(
        webkit_uri_scheme_request_get_http_headers(request),
        [](const char*, const char*, gpointer data) { ++*static_cast<guint*>(data); }, &count);
  }
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/const") return finish(request, g_bytes_new_static(kConstant, sizeof kConstant - 1), "text/plain");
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
  if (experiment("cpu-render")) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
  if (experiment("gdk-gl-off")) setenv("GDK_GL", "disable", 1);
  gtk_init(nullptr, nullptr);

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
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "ref");
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "refx");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  if (experiment("no-accel")) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_main();

  g_free(cookies);
  g_free(data_directory);
  g_object_unref(context);
  g_object_unref(manager);
  return 0;
}
