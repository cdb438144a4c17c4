#include "gtk/scheme.hpp"

#include <libsoup/soup.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <span>

#include "base/gobject.hpp"
#include "bridge/page_json.hpp"
#include "gtk/guard.hpp"
#include "gtk/main_thread.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kLabelKey = "quendal-webview-label";

constexpr std::size_t kBodyPiece = 1024 * 1024;
std::atomic<bool> body_mappings_refused{false};  // set_body_mappings_refused_for_tests
using BodyPieces = std::deque<std::unique_ptr<std::uint8_t[]>>;

// The body in one buffer, from the bytes read first and the pieces (all full but the last, which
// holds `last` bytes), `total` bytes in all: the way a large body is read when no mapping can be
// had for it (below).
std::vector<std::uint8_t> assemble_body(std::span<const std::uint8_t> first, BodyPieces pieces, std::size_t last,
                                        std::size_t total) {
  std::vector<std::uint8_t> body;
  body.reserve(total + bridge::kJsonReadAhead);
  body.insert(body.end(), first.begin(), first.end());
  while (!pieces.empty()) {
    const std::size_t size = pieces.size() == 1 ? last : kBodyPiece;
    body.insert(body.end(), pieces.front().get(), pieces.front().get() + size);
    pieces.pop_front();
  }
  return body;
}

// A stream's failure before the body's end: the body is cut off, and never passed on as whole.
base::BodyFault unreadable(const base::g_error_holder& error) {
  return {base::BodyFault::Kind::unreadable, error.message()};
}

base::BodyFault too_large() { return {base::BodyFault::Kind::too_large, {}}; }

base::BodyRead read_body_in_pieces(GInputStream* stream, std::span<const std::uint8_t> first, std::size_t limit) {
  BodyPieces pieces;
  std::size_t total = first.size(), last = 0;  // bytes read in all, and in the last piece
  for (;;) {
    pieces.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBodyPiece));
    gsize got = 0;
    base::g_error_holder error;
    if (!g_input_stream_read_all(stream, pieces.back().get(), kBodyPiece, &got, nullptr, error.out())) {
      return unreadable(error);
    }
    total += got;
    last = got;
    if (total > limit) return too_large();
    if (got < kBodyPiece) break;  // a short read is the end of the stream
  }
  return assemble_body(first, std::move(pieces), last, total);
}

// A large body goes straight into one private mapping as long as `limit`, plus the JSON reader's
// read-ahead: the kernel gives it pages only as they are written, so the body is neither copied
// from pieces nor grown by doubling, and a JSON body is then parsed where it was read.
base::BodyRead read_large_body(GInputStream* stream, std::span<const std::uint8_t> first, std::size_t limit) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t length = (limit + 1 + bridge::kJsonReadAhead + page - 1) / page * page;
  void* area = body_mappings_refused.load(std::memory_order_relaxed)
                   ? MAP_FAILED
                   : mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return read_body_in_pieces(stream, first, limit);
  auto* bytes = static_cast<std::uint8_t*>(area);
  const std::shared_ptr<const std::uint8_t> owner(
      bytes, [length](const std::uint8_t* mapped) { munmap(const_cast<std::uint8_t*>(mapped), length); });
  std::memcpy(bytes, first.data(), first.size());
  gsize got = 0;
  base::g_error_holder error;
  // One byte past the limit tells a body over it from one that fills it.
  if (!g_input_stream_read_all(stream, bytes + first.size(), limit + 1 - first.size(), &got, nullptr, error.out())) {
    return unreadable(error);
  }
  const std::size_t total = first.size() + got;
  if (total > limit) return too_large();
  return base::RequestBody(owner, total, length - total);
}

}  // namespace

// The engine's stream does not tell its length. Most calls carry a few hundred bytes, so the
// first read goes to a small buffer on the stack, and only a body that fills it is read on, into
// a mapping: a small call allocates nothing but its body.
base::BodyRead read_stream_body(GInputStream* stream, std::size_t limit) {
  std::uint8_t first[16 * 1024];
  gsize first_size = 0;
  base::g_error_holder error;
  if (!g_input_stream_read_all(stream, first, sizeof first, &first_size, nullptr, error.out())) {
    return unreadable(error);
  }
  if (first_size > limit) return too_large();
  if (first_size < sizeof first) return assemble_body({first, first_size}, {}, 0, first_size);
  return read_large_body(stream, {first, first_size}, limit);
}

void set_body_mappings_refused_for_tests(bool refused) { body_mappings_refused.store(refused); }

namespace {

base::BodyRead read_body(WebKitURISchemeRequest* request, std::size_t limit) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // transfer full, may be NULL
  if (!stream) return base::RequestBody{};
  const auto owned = base::g_object_ptr<GInputStream>::adopt(stream);
  return read_stream_body(owned.get(), limit);
}

base::Headers read_headers(WebKitURISchemeRequest* request) {
  base::Headers headers;
  SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);  // transfer none
  if (!soup_headers) return headers;
  headers.reserve(16);  // a call's request has about ten: one allocation instead of growing
  soup_message_headers_foreach(
      soup_headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<base::Headers*>(data)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

void finish(WebKitURISchemeRequest* request, base::SchemeResponse response) {
  if (response.unanswered) {
    // Releases what the engine holds for the request (its body in both processes); the page
    // sees a failed load with no text.
    base::g_error_holder error;
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED, "");
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const auto length = static_cast<gint64>(response.body.size());
  // The engine reads the body where it lies, bytes or text, and frees it through the GBytes.
  auto* body = new base::ResponseBody(std::move(response.body));
  auto bytes = base::g_bytes_ptr::adopt(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<base::ResponseBody*>(data); }, body));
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

void handle_request(WebKitURISchemeRequest* raw_request, const SchemeHandler& handler) {
  const char* uri = webkit_uri_scheme_request_get_uri(raw_request);
  if (!uri) {
    finish_error(raw_request, "Could not get uri.");
    return;
  }
  // Only a URI that cannot be parsed at all stops here. A "%" that starts no escape
  // (".../100%") is a path like any other for the readers, so the check is the relaxed one.
  // A page calls the same few URIs over and over: the last one found valid on this thread is
  // not checked again (the check depends on the text alone).
  thread_local std::string last_valid_uri;
  if (last_valid_uri != uri) {
    if (!g_uri_is_valid(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr)) {
      finish_error(raw_request, "Internal server error: could not create request.");
      return;
    }
    last_valid_uri = uri;
  }
  // The request stays alive until the completion has run.
  auto request = base::g_object_ptr<WebKitURISchemeRequest>::retain(raw_request);
  base::SchemeRequest record;
  record.uri = uri;
  const char* method = webkit_uri_scheme_request_get_http_method(raw_request);
  record.method = method ? method : "GET";
  record.headers = read_headers(raw_request);
  // The body is read only when the handler asks, after it has looked at the headers.
  record.body_reader = [request](std::size_t limit) { return read_body(request.get(), limit); };
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(raw_request)) record.webview_label = webview_label(view);

  auto answered = std::make_shared<std::atomic<bool>>(false);
  const auto completion = [request, answered](base::SchemeResponse response) {
    if (answered->exchange(true)) return;
    run_on_main([request, response = std::move(response)]() mutable { finish(request.get(), std::move(response)); });
  };
  const bool handled = guarded("a custom-scheme request", [&] {
    handler(std::move(record), completion);
    return true;
  }, false);
  // A handler that threw before answering leaves no request hanging.
  if (!handled) completion(base::SchemeResponse{500, {}, base::to_bytes("internal error"), false});
}

// What the engine holds for one registered scheme: the handler of its requests.
struct SchemeEntry {
  SchemeHandler handler;

  static void on_request(WebKitURISchemeRequest* raw_request, gpointer entry);
};

void SchemeEntry::on_request(WebKitURISchemeRequest* raw_request, gpointer entry) {
  guarded("a custom-scheme request", [&] { handle_request(raw_request, static_cast<SchemeEntry*>(entry)->handler); });
}

}  // namespace

void register_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler) {
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), SchemeEntry::on_request, new SchemeEntry{std::move(handler)},
      [](gpointer entry) { delete static_cast<SchemeEntry*>(entry); });
}

// Kept on the view itself: the engine hands a scheme's request, which may outlive every record
// of ours, its web view only.
void set_webview_label(WebKitWebView* view, const std::string& label) {
  g_object_set_data_full(G_OBJECT(view), kLabelKey, g_strdup(label.c_str()), g_free);
}

std::string webview_label(WebKitWebView* view) {
  const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey));
  return label ? label : "";
}

}  // namespace quendal::gtk
