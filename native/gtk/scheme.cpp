#include "gtk/scheme.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>

#include "base/gobject.hpp"
#include "gtk/main_thread.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kLabelKey = "quendal-webview-label";

// The size of a seekable body stream, so that a large body is read into one buffer of its exact
// size; 0 when it is not known.
std::size_t known_size(GInputStream* stream) {
  if (!G_IS_SEEKABLE(stream) || !g_seekable_can_seek(G_SEEKABLE(stream))) return 0;
  auto* seekable = G_SEEKABLE(stream);
  const goffset start = g_seekable_tell(seekable);
  if (!g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) return 0;
  const goffset end = g_seekable_tell(seekable);
  if (!g_seekable_seek(seekable, start, G_SEEK_SET, nullptr, nullptr)) return 0;
  return end > start ? static_cast<std::size_t>(end - start) : 0;
}

// Reads until the buffer is full or the stream ends; false at the end (or on an error).
bool fill(GInputStream* stream, std::uint8_t* into, std::size_t room, std::size_t& filled) {
  gsize got = 0;
  const bool read = g_input_stream_read_all(stream, into, room, &got, nullptr, nullptr);
  filled += got;
  return read && got == room;
}

// The whole request body. A small body (most calls) is read into a buffer on the stack and
// copied once, so no large buffer is allocated and cleared per call; a larger one continues in
// one buffer of the stream's size when that is known (one more byte, so that the end of the
// stream is seen), otherwise in a buffer that doubles as it fills.
std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // transfer full, may be NULL
  if (!stream) return {};
  auto owned = base::g_object_ptr<GInputStream>::adopt(stream);
  std::uint8_t first[16 * 1024];
  std::size_t filled = 0;
  if (!fill(stream, first, sizeof first, filled)) return {first, first + filled};

  std::vector<std::uint8_t> body(std::max(filled + known_size(stream) + 1, 4 * sizeof first));
  std::copy(first, first + filled, body.begin());
  while (fill(stream, body.data() + filled, body.size() - filled, filled)) body.resize(body.size() * 2);
  body.resize(filled);
  return body;
}

base::Headers read_headers(WebKitURISchemeRequest* request) {
  base::Headers headers;
  SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);  // transfer none
  if (!soup_headers) return headers;
  soup_message_headers_foreach(
      soup_headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<base::Headers*>(data)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

void finish(WebKitURISchemeRequest* request, base::SchemeResponse response) {
  const auto length = static_cast<gint64>(response.body.size());
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  auto bytes = base::g_bytes_ptr::adopt(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
      body));
  auto stream = base::g_object_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto engine_response = base::g_object_ptr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(engine_response.get(), static_cast<guint>(response.status), nullptr);

  // The header map owns its values; a value that is not plain text is sent empty.
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    const bool text = base::is_header_text(value);
    if (text && g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(engine_response.get(), value.c_str());
    }
    soup_message_headers_append(soup_headers, name.c_str(), text ? value.c_str() : "");
  }
  webkit_uri_scheme_response_set_http_headers(engine_response.get(), soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, engine_response.get());
}

void finish_error(WebKitURISchemeRequest* request, const char* message) {
  base::g_error_holder error;
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_request(WebKitURISchemeRequest* raw_request, gpointer data) {
  const auto& handler = *static_cast<SchemeHandler*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(raw_request);
  if (!uri) {
    finish_error(raw_request, "Could not get uri.");
    return;
  }
  if (!g_uri_is_valid(uri, G_URI_FLAGS_ENCODED, nullptr)) {
    finish_error(raw_request, "Internal server error: could not create request.");
    return;
  }
  base::SchemeRequest record;
  record.uri = uri;
  const char* method = webkit_uri_scheme_request_get_http_method(raw_request);
  record.method = method ? method : "GET";
  record.headers = read_headers(raw_request);
  record.body = read_body(raw_request);
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(raw_request)) record.webview_label = webview_label(view);

  // The request stays alive until the completion has run; a completion that is never called
  // (a call dropped for a wrong invoke key) leaves the engine's request unanswered by design.
  auto request = base::g_object_ptr<WebKitURISchemeRequest>::retain(raw_request);
  handler(std::move(record), [request](base::SchemeResponse response) {
    run_on_main([request, response = std::move(response)]() mutable { finish(request.get(), std::move(response)); });
  });
}

}  // namespace

void register_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler) {
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_request, new SchemeHandler(std::move(handler)),
      [](gpointer data) { delete static_cast<SchemeHandler*>(data); });
}

void set_webview_label(WebKitWebView* view, const std::string& label) {
  g_object_set_data_full(G_OBJECT(view), kLabelKey, g_strdup(label.c_str()), g_free);
}

std::string webview_label(WebKitWebView* view) {
  const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey));
  return label ? label : "";
}

}  // namespace quendal::gtk
