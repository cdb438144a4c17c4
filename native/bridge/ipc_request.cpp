#include "bridge/ipc_request.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <charconv>

#include "bridge/page_json.hpp"
#include "bridge/wire_names.hpp"

namespace quendal::bridge {
namespace {

// The request-reading texts, all in one place. `Bridge` in them is the shell's own name.
namespace texts {

std::string missing_header(std::string_view header) { return "missing " + std::string(header) + " header"; }

std::string not_a_string(std::string_view what) {
  return std::string(bridge::wire::kBridge) + " " + std::string(what) + " header value must be a string";
}

std::string not_numeric(std::string_view what) {
  return std::string(bridge::wire::kBridge) + " " + std::string(what) + " header value must be a numeric string";
}

constexpr std::string_view kUnknownContentType = "unknown content type";
constexpr std::string_view kMissingOrigin = "missing Origin header";
constexpr std::string_view kOriginNotText = "Origin header value must be a string";
constexpr std::string_view kOriginNotUrl = "Origin header is not a valid URL";

std::string not_implemented(std::string_view media_type) {
  return "content type " + std::string(media_type) + " is not implemented";
}

// `detail` is the engine stream's own words for why it stopped.
std::string body_unreadable(std::string_view detail) { return "body could not be read: " + std::string(detail); }

}  // namespace texts

// tchar of RFC 7230 section 3.2.6.
bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_optional_whitespace(char c) { return c == ' ' || c == '\t'; }

// Reads a token at `at`, advancing past it; empty when there is none.
std::string_view take_token(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && is_token_char(text[at])) ++at;
  return text.substr(start, at - start);
}

void skip_whitespace(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_optional_whitespace(text[at])) ++at;
}

// quoted-string of RFC 7230: '"' *( qdtext / "\" any ) '"'; returns the unquoted value.
std::optional<std::string> take_quoted(std::string_view text, std::size_t& at) {
  std::string value;
  ++at;  // opening quote
  while (at < text.size()) {
    const char c = text[at++];
    if (c == '"') return value;
    if (c == '\\') {
      if (at == text.size()) return std::nullopt;
      value += text[at++];
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return std::nullopt;
    if (c == 0x7F) return std::nullopt;
    value += c;
  }
  return std::nullopt;  // unterminated
}

// The URI's path: what follows the authority, up to the query or fragment. Written out rather
// than parsed by a URL library so that an engine-supplied URI never fails to give a command.
std::string_view uri_path(std::string_view uri) {
  std::size_t start = 0;
  if (const auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
    start = uri.find('/', scheme_end + 3);
    if (start == std::string_view::npos) return {};
  }
  const auto end = uri.find_first_of("?#", start);
  return uri.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

Result<std::uint32_t> read_id_header(const base::Headers& headers, std::string_view header, std::string_view what) {
  const auto value = base::find_header(headers, header);
  if (!value) return Failure{texts::missing_header(header)};
  if (!base::is_header_text(*value)) return Failure{texts::not_a_string(what)};
  const auto id = parse_decimal_u32(*value);
  if (!id) return Failure{texts::not_numeric(what)};
  return *id;
}

// The only types understood are the bare ones; any parameter (a charset, say) is refused rather
// than guessed at, and the page is told the type exactly as it sent it.
Result<IpcBodyType> read_body_type(std::string content_type) {
  using Kind = IpcBodyType::Kind;
  // The transport sends one of the two bare types exactly as written here, and a bare type
  // parses to itself, so these are answered without the parse.
  if (content_type == kJsonMediaType) return IpcBodyType{Kind::json, std::move(content_type)};
  if (content_type == kOctetStreamMediaType) return IpcBodyType{Kind::octets, std::move(content_type)};
  const auto media_type = parse_media_type(content_type);
  if (!media_type) return Failure{std::string(texts::kUnknownContentType)};
  Kind kind = Kind::unsupported;
  if (media_type->parameters.empty() && media_type->essence() == kOctetStreamMediaType) kind = Kind::octets;
  if (media_type->parameters.empty() && media_type->essence() == kJsonMediaType) kind = Kind::json;
  return IpcBodyType{kind, std::move(content_type)};
}

Result<InvokeBody> read_body(base::SchemeRequest& request, const IpcBodyType& type) {
  if (type.kind == IpcBodyType::Kind::unsupported) return Failure{texts::not_implemented(type.sent)};
  auto read = base::take_body(request, kMaxCallBodyBytes);
  if (const auto* fault = std::get_if<base::BodyFault>(&read)) {
    // A body cut off by its stream never reaches the command as if it were whole.
    if (fault->kind == base::BodyFault::Kind::unreadable) return Failure{texts::body_unreadable(fault->detail)};
    return Failure{body_too_large_text()};
  }
  auto& bytes = std::get<base::RequestBody>(read);
  if (type.kind == IpcBodyType::Kind::octets) return InvokeBody(std::move(bytes).take_bytes());
  if (bytes.empty()) return InvokeBody(nlohmann::json::object());
  // Room the body's buffer has after its end lets the reader parse it in place.
  auto value = parse_page_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               bytes.room());
  if (!value) return value.failure();
  return InvokeBody(std::move(*value));
}

std::string content_type_of(const base::SchemeRequest& request) {
  if (const auto header = base::find_header(request.headers, "Content-Type"); header && base::is_header_text(*header)) {
    return std::string(*header);
  }
  return std::string(kOctetStreamMediaType);
}

// A page sends the same Origin with every call, so the last one parsed on this thread is kept:
// parsing is a pure function of the text, and the copy of a parsed URL costs far less than the
// parse.
std::optional<base::Url> parse_origin(std::string_view text) {
  thread_local std::string last_text;
  thread_local std::optional<base::Url> last_url;
  if (last_url && text == last_text) return last_url;
  auto url = base::Url::parse(text);
  if (url) {
    last_text.assign(text);
    last_url = url;
  }
  return url;
}

base::SchemeResponse with_cors(base::SchemeResponse response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", std::string(bridge::wire::kResponseHeader));
  return response;
}

base::SchemeResponse text_response(int status, std::string_view text) {
  base::SchemeResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", std::string(kTextMediaType));
  response.body = base::to_bytes(text);
  return with_cors(std::move(response));
}

}  // namespace

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

std::optional<MediaType> parse_media_type(std::string_view text) {
  std::size_t at = 0;
  skip_whitespace(text, at);
  MediaType media;
  const auto type = take_token(text, at);
  if (type.empty() || at == text.size() || text[at] != '/') return std::nullopt;
  ++at;
  const auto subtype = take_token(text, at);
  if (subtype.empty()) return std::nullopt;
  media.type = base::ascii_lowercase(type);
  media.subtype = base::ascii_lowercase(subtype);
  while (true) {
    skip_whitespace(text, at);
    if (at == text.size()) return media;
    if (text[at] != ';') return std::nullopt;
    ++at;
    skip_whitespace(text, at);
    const auto name = take_token(text, at);
    if (name.empty() || at == text.size() || text[at] != '=') return std::nullopt;
    ++at;
    std::string value;
    if (at < text.size() && text[at] == '"') {
      auto quoted = take_quoted(text, at);
      if (!quoted) return std::nullopt;
      value = std::move(*quoted);
    } else {
      const auto token = take_token(text, at);
      if (token.empty()) return std::nullopt;
      value = std::string(token);
    }
    media.parameters.emplace_back(base::ascii_lowercase(name), std::move(value));
  }
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}


Result<IpcHeaders> read_ipc_headers(base::SchemeRequest& request) {
  InvokeCall call;
  std::string_view path = uri_path(request.uri);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  call.command = base::utf8_lossy(base::percent_decode(path));

  auto body_type = read_body_type(content_type_of(request));
  if (!body_type) return body_type.failure();

  const auto key = base::find_header(request.headers, bridge::wire::kInvokeKeyHeader);
  if (!key) return Failure{texts::missing_header(bridge::wire::kInvokeKeyHeader)};
  if (!base::is_header_text(*key)) return Failure{texts::not_a_string("invoke key")};
  call.invoke_key = std::string(*key);

  const auto origin = base::find_header(request.headers, "Origin");
  if (!origin) return Failure{std::string(texts::kMissingOrigin)};
  if (!base::is_header_text(*origin)) return Failure{std::string(texts::kOriginNotText)};
  auto origin_url = parse_origin(*origin);
  if (!origin_url) return Failure{std::string(texts::kOriginNotUrl)};
  call.origin = std::move(*origin_url);

  auto callback = read_id_header(request.headers, bridge::wire::kCallbackHeader, "callback");
  if (!callback) return callback.failure();
  call.callback = *callback;

  auto error = read_id_header(request.headers, bridge::wire::kErrorHeader, "error");
  if (!error) return error.failure();
  call.error = *error;

  // Nothing reads the request's headers or label after this step, only its body.
  call.headers = std::move(request.headers);
  call.webview_label = std::move(request.webview_label);
  return IpcHeaders{std::move(call), std::move(*body_type)};
}

Result<void> read_ipc_body(base::SchemeRequest& request, const IpcBodyType& type, InvokeCall& call) {
  auto body = read_body(request, type);
  if (!body) return body.failure();
  call.body = std::move(*body);
  return {};
}

Result<InvokeCall> read_ipc_request(base::SchemeRequest request) {
  auto headers = read_ipc_headers(request);
  if (!headers) return headers.failure();
  if (auto body = read_ipc_body(request, headers->body_type, headers->call); !body) return body.failure();
  return std::move(headers->call);
}

base::SchemeResponse ipc_reply_response(InvokeReply reply) {
  base::SchemeResponse response;
  response.status = 200;
  response.headers.reserve(4);  // the two below and the two of with_cors, in one allocation
  const bool raw = reply.kind == InvokeReply::Kind::Raw;
  response.headers.emplace_back(std::string(bridge::wire::kResponseHeader), reply.is_error() ? "error" : "ok");
  response.headers.emplace_back("Content-Type", std::string(raw ? kOctetStreamMediaType : kJsonMediaType));
  // Large replies are moved, never copied, on their way to the engine: raw bytes and JSON text alike.
  if (raw) {
    response.body = std::move(reply.bytes);
  } else {
    response.body = std::move(reply.json);
  }
  return with_cors(std::move(response));
}

base::SchemeResponse ipc_failure_response(std::string_view text) { return text_response(500, text); }

base::SchemeResponse ipc_options_response() {
  base::SchemeResponse response;
  response.status = 200;
  response.headers.emplace_back("Access-Control-Allow-Headers", "*");
  return with_cors(std::move(response));
}

base::SchemeResponse ipc_unanswered_response() {
  base::SchemeResponse response;
  response.unanswered = true;
  return response;
}

base::SchemeResponse ipc_method_not_allowed_response() {
  return text_response(405, "only POST and OPTIONS are allowed");
}

}  // namespace quendal::bridge
