/*
 * Handles calls that reach the bridge as script messages, in both directions. parse_script_message
 * turns the posted text into an InvokeCall and fails at the first field that is missing or of the
 * wrong type. script_message_reply_script later turns the reply into script text that runs one of
 * the two callbacks named in that call. The command and the blocked flag read while parsing decide
 * whether the reply may go through the channel queue or has to be written into the script itself.
 */
#include "bridge/script_message.hpp"

#include <algorithm>
#include <limits>

#include "bridge/args.hpp"
#include "bridge/errors.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/page_json.hpp"
#include "bridge/wire_names.hpp"

namespace quendal::bridge {
namespace {

constexpr std::string_view kInvokeKeyField = "__BRIDGE_INVOKE_KEY__";

// The message-reading texts, all in one place.
namespace texts {

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string wrong_type(std::string_view field, const nlohmann::json& found, std::string_view wanted) {
  return errors::invalid_type(args::describe_found(found), wanted) + " at `" + std::string(field) + "`";
}

std::string invalid_header(std::string_view name, std::string_view value) {
  return "invalid header `" + std::string(name) + "` `" + std::string(value) + "`";
}

}  // namespace texts

using Object = nlohmann::json::object_t;

// Null means the field is absent; a field holding JSON null gives a pointer to that value. The
// pointer is into `object`.
const nlohmann::json* member(const Object& object, std::string_view field) {
  const auto found = object.find(std::string(field));
  return found == object.end() ? nullptr : &found->second;
}

Result<std::string> string_field(const Object& object, std::string_view field) {
  const auto* value = member(object, field);
  if (!value) return Failure{texts::missing_field(field)};
  if (!value->is_string()) return Failure{texts::wrong_type(field, *value, args::kString)};
  return value->get<std::string>();
}

Result<std::uint32_t> id_field(const Object& object, std::string_view field) {
  const auto* value = member(object, field);
  if (!value) return Failure{texts::missing_field(field)};
  // The range is checked at 64 bits before narrowing: 4294967295 passes, while 4294967296 is
  // refused instead of turning into 0. Negative and floating-point numbers are not stored as
  // unsigned and are refused too.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  }
  return Failure{texts::wrong_type(field, *value, "a u32")};
}

// Reads `options`: absent or null means no headers and the custom scheme still in use.
Result<void> read_options(const Object& message, InvokeCall& call) {
  const auto* options = member(message, "options");
  if (!options || options->is_null()) return {};
  if (!options->is_object()) return Failure{texts::wrong_type("options", *options, "an options object")};
  const auto& fields = options->get_ref<const Object&>();

  if (const auto* blocked = member(fields, "customProtocolIpcBlocked"); blocked && !blocked->is_null()) {
    if (!blocked->is_boolean()) return Failure{texts::wrong_type("customProtocolIpcBlocked", *blocked, args::kBool)};
    call.custom_protocol_blocked = blocked->get<bool>();
  }

  const auto* headers = member(fields, "headers");
  if (!headers || headers->is_null()) return {};
  if (!headers->is_object()) return Failure{texts::wrong_type("headers", *headers, "a map of header names to strings")};
  for (const auto& [name, value] : headers->items()) {
    // A value that is not text is no valid header value either; it is named as its JSON.
    if (!value.is_string()) return Failure{texts::invalid_header(name, value.dump())};
    const auto& text = value.get_ref<const std::string&>();
    // Headers read before a bad one are already in `call`, which does no harm because
    // parse_script_message drops the call on failure.
    if (!is_token(name) || !base::is_header_value(text)) return Failure{texts::invalid_header(name, text)};
    call.headers.emplace_back(name, text);
  }
  return {};
}

// Escapes `json` for the inside of a single-quoted script string. JSON text holds no raw
// control characters inside its strings, but may between tokens (a pretty-printed reply).
std::string single_quoted_contents(std::string_view json) {
  std::string escaped;
  escaped.reserve(json.size() + json.size() / 8);
  for (const char c : json) {
    switch (c) {
      // Doubling keeps JSON's own escapes for JSON.parse: a backslash and n inside a JSON string
      // must arrive there as those two characters, not as a raw line break, which JSON.parse
      // rejects.
      case '\\': escaped += "\\\\"; break;
      case '\'': escaped += "\\'"; break;
      // A raw line break would end the single-quoted literal with a syntax error. Escaped, it
      // reaches JSON.parse as plain whitespace.
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Looks at the first character only, so text with leading whitespace counts as neither.
bool begins_object_or_array(std::string_view json) {
  return !json.empty() && (json.front() == '{' || json.front() == '[');
}

std::string byte_array_json(const Bytes& bytes) { return to_json_text(nlohmann::json(bytes)); }

}  // namespace

// Fields are checked in a fixed order, which decides the error reported when several are bad: cmd,
// callback, error, payload, options, then the invoke key.
Result<InvokeCall> parse_script_message(std::string_view text, const base::Url& page_url) {
  auto parsed = parse_page_json(text);
  if (!parsed) return parsed.failure();
  nlohmann::json& message = *parsed;
  if (!message.is_object()) {
    return Failure{errors::invalid_type(args::describe_found(message), "a script message object")};
  }
  auto& fields = message.get_ref<Object&>();

  InvokeCall call;
  auto command = string_field(fields, "cmd");
  if (!command) return command.failure();
  call.command = std::move(*command);

  auto callback = id_field(fields, "callback");
  if (!callback) return callback.failure();
  call.callback = *callback;

  auto error = id_field(fields, "error");
  if (!error) return error.failure();
  call.error = *error;

  // The payload is moved out of the message, never copied: it may be large and deep.
  const auto payload = fields.find("payload");
  // Only absence is an error; a payload of null is accepted as the body.
  if (payload == fields.end()) return Failure{texts::missing_field("payload")};
  call.body = std::move(payload->second);

  if (auto options = read_options(fields, call); !options) return options.failure();

  auto key = string_field(fields, kInvokeKeyField);
  if (!key) return key.failure();
  call.invoke_key = std::move(*key);

  // The origin comes from the caller's page_url, not from the message, so a page cannot state its
  // own.
  call.origin = page_url;
  call.arrived_by_script_message = true;
  return call;
}

// The message becomes a JSON string literal, so quotes and line breaks in it stay inside the
// argument.
std::string console_error_script(std::string_view message) {
  return "console.error(" + to_json_text(std::string(message)) + ")";
}

std::string json_for_script(std::string_view json) {
  // Text of exactly the threshold size is still written as a plain expression, and so is a string
  // or number of whatever size.
  if (json.size() <= kJsonParseThresholdBytes || !begins_object_or_array(json)) return std::string(json);
  std::string escaped = single_quoted_contents(json);
  // The limit is tested after escaping, which can double the length. Text that is too long falls
  // back to the plain JSON expression.
  if (escaped.size() > kMaxScriptStringLength) return std::string(json);
  return "JSON.parse('" + escaped + "')";
}

std::string script_message_reply_script(const InvokeCall& call, const InvokeReply& reply, ChannelDataQueue& queue) {
  // Errors go to the call's other callback id and are written into the script, whatever their
  // size; the queue is not used for them.
  if (reply.is_error()) return run_callback_script(call.error, json_for_script(reply.json));
  // A fetch answer must not be parked again; and a page on the fallback would fetch a parked
  // body through script evaluation anyway, so parking would only add a round trip.
  const bool may_use_channel = !call.custom_protocol_blocked && call.command != bridge::wire::kChannelFetchCommand;
  if (reply.kind == InvokeReply::Kind::Raw) {
    if (may_use_channel) return delivery_script(queue, parked_for(call), call.callback, reply.bytes);
    return run_callback_script(call.callback, json_for_script(byte_array_json(reply.bytes)));
  }
  if (may_use_channel && begins_object_or_array(reply.json)) {
    return delivery_script(queue, parked_for(call), call.callback, JsonText{reply.json});
  }
  // Reached by plain values such as 42, and by objects and arrays when the channel is ruled out.
  return run_callback_script(call.callback, json_for_script(reply.json));
}

}  // namespace quendal::bridge
