#pragma once
// The "ipc" custom scheme in plain values: reading one POST into an InvokeCall, and the
// responses the scheme answers with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/invoke.hpp"
#include "base/result.hpp"
#include "base/scheme.hpp"

namespace quendal::bridge {

inline constexpr std::string_view kJsonMediaType = "application/json";
inline constexpr std::string_view kOctetStreamMediaType = "application/octet-stream";
inline constexpr std::string_view kTextMediaType = "text/plain";

// The answer when the request names no web view that is still alive.
inline constexpr std::string_view kWebviewUnavailable = "failed to acquire webview reference";

// A media type (RFC 7231 section 3.1.1.1): type "/" subtype, then "; name=value" parameters.
// Type, subtype and parameter names are lower-cased; values keep their case and lose quotes.
struct MediaType {
  std::string type;
  std::string subtype;
  std::vector<std::pair<std::string, std::string>> parameters;

  std::string essence() const { return type + "/" + subtype; }
};
std::optional<MediaType> parse_media_type(std::string_view text);

// A header name, or any other RFC 7230 token: one or more tchar.
bool is_token(std::string_view text);

// An unsigned 32-bit decimal number: digits only, one leading "+" allowed, nothing else.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

// What the Content-Type header says the body is, decided once with the headers: JSON, bytes, or
// a type the bridge does not take (refused by the body step, after the invoke key is checked).
struct IpcBodyType {
  enum class Kind { json, octets, unsupported };
  Kind kind = Kind::octets;
  std::string sent;  // the header's value as sent, which the refusal names
};

// The call as far as the headers give it, and the type of its body.
struct IpcHeaders {
  InvokeCall call;
  IpcBodyType body_type;
};

// Reads a POST on the "ipc" scheme, stopping at the first problem; the failure is the text that
// goes back as a 500 text/plain answer. In two steps, so that the invoke key can be checked
// before the body is read: the headers (everything but the body), then the body, which is
// refused unread when it holds more than kMaxCallBodyBytes, and refused when its stream fails
// before its end ("body could not be read: {the stream's words}"). The headers step moves the
// request's headers and web-view label into the call; the request keeps its body for the
// second step.
Result<IpcHeaders> read_ipc_headers(base::SchemeRequest& request);
Result<void> read_ipc_body(base::SchemeRequest& request, const IpcBodyType& type, InvokeCall& call);
// Both steps.
Result<InvokeCall> read_ipc_request(base::SchemeRequest request);

// A command's answer: 200 with Bridge-Response "ok" or "error".
base::SchemeResponse ipc_reply_response(InvokeReply reply);
// A request that cannot be read as a call: 500 text/plain with the message.
base::SchemeResponse ipc_failure_response(std::string_view text);
base::SchemeResponse ipc_options_response();
// No answer at all (a call with a wrong invoke key): the engine's request is released unanswered.
base::SchemeResponse ipc_unanswered_response();
base::SchemeResponse ipc_method_not_allowed_response();

}  // namespace quendal::bridge
