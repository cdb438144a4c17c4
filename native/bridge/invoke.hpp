#pragma once
// One page-to-native call and its answer.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/scheme.hpp"
#include "base/url.hpp"

namespace quendal::bridge {

using Bytes = std::vector<std::uint8_t>;

// JSON text of a value; invalid UTF-8 in strings becomes U+FFFD instead of throwing. Byte for
// byte the JSON library's compact dump with that error handler.
std::string to_json_text(const nlohmann::json& value);

// The arguments of a call: a JSON value (an object keyed by argument name in the normal case)
// or raw bytes.
using InvokeBody = std::variant<nlohmann::json, Bytes>;

// Scope entries that apply to a command that was let through: its grants' command scopes
// together with its plugin's global scope.
struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct InvokeCall {
  std::string command;       // full command name as sent, e.g. "greet" or "plugin:opener|open_url"
  std::uint32_t callback = 0;  // success callback id
  std::uint32_t error = 0;     // error callback id
  base::Url origin;         // Origin header (custom scheme) or the web view's URL (script message)
  InvokeBody body = nlohmann::json::object();
  base::Headers headers;    // all request headers, or the headers of the page's options
  std::string invoke_key;    // the key the calling frame presented

  // Filled by the transport and the dispatcher before a handler sees the call.
  std::string window_label;
  std::string webview_label;
  bool arrived_by_script_message = false;
  bool custom_protocol_blocked = false;  // the page had switched to the fallback transport
  ScopeLists scopes;
};

// The answer to one call: exactly one of success with JSON text, success with raw bytes, or an
// error carrying a JSON value (a JSON string holding the message for every error of the bridge).
struct InvokeReply {
  enum class Kind { Json, Raw, Error };
  Kind kind = Kind::Json;
  std::string json = "null";  // JSON text for Json and Error
  Bytes bytes;                // for Raw

  static InvokeReply ok(const nlohmann::json& value) { return {Kind::Json, to_json_text(value), {}}; }
  static InvokeReply ok_json_text(std::string text) { return {Kind::Json, std::move(text), {}}; }
  static InvokeReply ok_bytes(Bytes bytes) { return {Kind::Raw, {}, std::move(bytes)}; }
  static InvokeReply error_message(std::string_view message) {
    return {Kind::Error, to_json_text(std::string(message)), {}};
  }
  static InvokeReply error_value(const nlohmann::json& value) { return {Kind::Error, to_json_text(value), {}}; }

  bool is_error() const { return kind == Kind::Error; }
};

// Answers a call. Safe to call from any thread; the transport hands the answer to the main
// thread. A handler that claims a call calls its responder exactly once.
using Responder = std::function<void(InvokeReply)>;

}  // namespace quendal::bridge
