#pragma once
// Plain records for one custom-scheme request and its response, free of engine types.
// The engine glue (scheme_gtk) turns a WebKitURISchemeRequest into a SchemeRequest on the
// main thread and finishes the engine's request with a SchemeResponse.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace quendal::base {

// Header values are kept as the raw bytes the engine reported.
using Headers = std::vector<std::pair<std::string, std::string>>;

// A request's body in one buffer, with the number of bytes free after its end (a reader that
// looks ahead past the end, as the JSON reader does, can then read the body where it lies). The
// bytes are a vector's, or held by an owner of their own, such as a mapping the engine glue
// read a large body into.
class RequestBody {
 public:
  RequestBody() = default;
  RequestBody(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}  // NOLINT: a body is its bytes
  RequestBody(std::shared_ptr<const std::uint8_t> owner, std::size_t size, std::size_t room)
      : owner_(std::move(owner)), size_(size), room_(room) {}

  const std::uint8_t* data() const { return owner_ ? owner_.get() : bytes_.data(); }
  std::size_t size() const { return owner_ ? size_ : bytes_.size(); }
  bool empty() const { return size() == 0; }
  std::size_t room() const { return owner_ ? room_ : bytes_.capacity() - bytes_.size(); }
  // The bytes as a vector: moved when they are one, copied otherwise.
  std::vector<std::uint8_t> take_bytes() &&;

 private:
  std::vector<std::uint8_t> bytes_;
  std::shared_ptr<const std::uint8_t> owner_;
  std::size_t size_ = 0;
  std::size_t room_ = 0;
};

// Why a request's body was not had: it holds more than the limit (and was not read further), or
// its stream failed before its end, for the reason in `detail` (the stream's own words).
struct BodyFault {
  enum class Kind { too_large, unreadable };
  Kind kind = Kind::too_large;
  std::string detail;
};

// A request's body as read, or why there is none.
using BodyRead = std::variant<RequestBody, BodyFault>;

// Reads a request's body when it is wanted, up to `limit` bytes.
using BodyReader = std::function<BodyRead(std::size_t limit)>;

struct SchemeRequest {
  std::string uri;
  std::string method = "GET";
  Headers headers;
  std::vector<std::uint8_t> body;  // the body, unless `body_reader` is set
  BodyReader body_reader;          // set by the engine glue: the body is read only on demand
  std::string webview_label;       // label of the web view that made the request; empty when unknown
};

// The request's body, read now if it was not yet; a fault when it holds more than `limit` bytes
// or could not be read.
BodyRead take_body(SchemeRequest& request, std::size_t limit);

// A response's body: bytes, or a text that already exists as one (a JSON reply), held as it is
// so that a large reply reaches the engine without being copied into bytes first.
class ResponseBody {
 public:
  ResponseBody() = default;
  ResponseBody(std::vector<std::uint8_t> bytes) : held_(std::move(bytes)) {}  // NOLINT: a body is its bytes
  ResponseBody(std::string text) : held_(std::move(text)) {}                  // NOLINT: or its text

  const std::uint8_t* data() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size(); }
  std::span<const std::uint8_t> bytes() const { return {data(), size()}; }

  friend bool operator==(const ResponseBody& body, const std::vector<std::uint8_t>& bytes) {
    return std::equal(body.begin(), body.end(), bytes.begin(), bytes.end());
  }

 private:
  std::variant<std::vector<std::uint8_t>, std::string> held_;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  ResponseBody body;
  // The engine's request is released with a bare network error instead of this response: the
  // page learns nothing, and the engine frees what the request holds.
  bool unanswered = false;
};

// Case-insensitive header lookup (HTTP header names); the first match wins.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// The two rules for header values, kept side by side because they differ on purpose:
//
// A valid header value (RFC 9110 field-value) may be carried: tabs, spaces, visible ASCII and the
// bytes 0x80..0xFF (obs-text, which is how a page's non-ASCII text arrives). Never NUL, CR, LF,
// another control character or DEL, which could split or truncate the header.
bool is_header_value(std::string_view value);
// A header value is text, readable as a string without guessing a charset, when every byte is a
// tab or lies in 32..126. Every text is a valid value; bytes >= 0x80 are valid but not text.
bool is_header_text(std::string_view value);

std::vector<std::uint8_t> to_bytes(std::string_view text);

}  // namespace quendal::base
