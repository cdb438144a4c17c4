/*
 * Turns values in a call's JSON body into typed C++ values or finished error texts. optional_value
 * and required_value do the lookup and refuse a body that is not JSON; the typed readers call one
 * of them, pass its failure on unchanged, and then check type and range. Errors name the key and
 * command, and type errors describe the found value through describe_found.
 */
#include "bridge/args.hpp"

#include "bridge/errors.hpp"

namespace quendal::bridge::args {
namespace {

Failure invalid(std::string_view key, std::string_view command, std::string_view message) {
  return Failure{errors::invalid_args(key, command, message)};
}

std::string float_text(double value) {
  std::string text = nlohmann::json(value).dump();
  // A whole number printed without point or exponent gets ".0", so that the message cannot be
  // mistaken for one about an integer.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

Failure wrong_type(std::string_view key, std::string_view command, const nlohmann::json& found,
                   std::string_view wanted) {
  return invalid(key, command, errors::invalid_type(describe_found(found), wanted));
}

std::string describe_found(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Signed and unsigned storage read the same in a message; the difference is only how the JSON
    // library keeps the number.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      return "string " + to_json_text(value);
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      return "sequence";
    // Objects end up here.
    default:
      return "map";
  }
}

Result<std::optional<nlohmann::json>> optional_value(const InvokeCall& call, std::string_view command,
                                                     std::string_view key) {
  const auto* body = std::get_if<nlohmann::json>(&call.body);
  if (!body) return invalid(key, command, errors::bytes_payload(command, key));
  // A JSON body that is not an object, such as null or a list, has no keys, so the argument counts
  // as absent rather than wrong.
  if (!body->is_object()) return std::optional<nlohmann::json>();
  const auto found = body->find(std::string(key));
  // An explicit null is treated like a missing key. Readers built on this therefore never see a
  // null value.
  if (found == body->end() || found->is_null()) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(*found);
}

Result<nlohmann::json> required_value(const InvokeCall& call, std::string_view command, std::string_view key) {
  const auto* body = std::get_if<nlohmann::json>(&call.body);
  if (!body) return invalid(key, command, errors::bytes_payload(command, key));
  if (body->is_object()) {
    const auto found = body->find(std::string(key));
    // Unlike optional_value, a null is returned as a found value. {"id": null} therefore passes
    // here and fails later in the typed reader, with a type error naming null instead of a
    // missing-key error.
    if (found != body->end()) return *found;
  }
  // Also reached when the body is JSON but not an object.
  return invalid(key, command, errors::missing_required_key(command, key));
}

Result<std::string> required_string(const InvokeCall& call, std::string_view command, std::string_view key,
                                    std::string_view wanted) {
  auto value = required_value(call, command, key);
  if (!value) return value.failure();
  if (!value->is_string()) return wrong_type(key, command, *value, wanted);
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const InvokeCall& call, std::string_view command,
                                                   std::string_view key, std::string_view wanted) {
  auto value = optional_value(call, command, key);
  if (!value) return value.failure();
  // Two layers are unwrapped here: `value` is the Result, *value the optional inside it, and
  // **value the JSON. Absence is a success holding an empty optional.
  if (!value->has_value()) return std::optional<std::string>();
  if (!(*value)->is_string()) return wrong_type(key, command, **value, wanted);
  return std::optional<std::string>((*value)->get<std::string>());
}

Result<std::vector<std::string>> required_path_list(const InvokeCall& call, std::string_view command,
                                                    std::string_view key) {
  auto value = required_value(call, command, key);
  if (!value) return value.failure();
  if (!value->is_array()) return wrong_type(key, command, *value, kSequence);
  std::vector<std::string> paths;
  for (const auto& element : *value) {
    // The first element that is not a string fails the whole list, and the error describes that
    // element under the list's own key. An empty list is accepted and gives an empty vector.
    if (!element.is_string()) return wrong_type(key, command, element, kPathString);
    paths.push_back(element.get<std::string>());
  }
  return paths;
}

namespace {

// A whole number within [0, max], whether the JSON reader stored it signed or unsigned.
std::optional<std::uint64_t> whole_in_range(const nlohmann::json& value, std::uint64_t max) {
  // Callers must have checked is_number_integer first, since anything not unsigned is read as a
  // signed 64-bit number below.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    return number <= max ? std::optional(number) : std::nullopt;
  }
  const auto number = value.get<std::int64_t>();
  // The sign is tested before the cast, because a negative number cast to unsigned would turn into
  // a huge positive one.
  return number >= 0 && static_cast<std::uint64_t>(number) <= max ? std::optional(static_cast<std::uint64_t>(number))
                                                                  : std::nullopt;
}

}  // namespace

Result<std::uint32_t> u32_of(const nlohmann::json& value, std::string_view command, std::string_view key) {
  // Judges how the number is stored, not its value: 5.0 is held as floating point and is refused
  // as a wrong type.
  if (!value.is_number_integer()) return wrong_type(key, command, value, kU32);
  const auto number = whole_in_range(value, UINT32_MAX);
  // An integer of the wrong size is an invalid value, not a wrong type: -1 and 4294967296 fail
  // here, while 4294967295 still passes.
  if (!number) return invalid(key, command, errors::invalid_value(describe_found(value), kU32));
  return static_cast<std::uint32_t>(*number);
}

Result<std::uint32_t> required_u32(const InvokeCall& call, std::string_view command, std::string_view key) {
  auto value = required_value(call, command, key);
  if (!value) return value.failure();
  return u32_of(*value, command, key);
}

Result<std::optional<std::uint32_t>> optional_u32(const InvokeCall& call, std::string_view command,
                                                  std::string_view key) {
  auto value = optional_value(call, command, key);
  if (!value) return value.failure();
  // Absent or null ends here as a success; a value that is present must pass the same checks as a
  // required one.
  if (!value->has_value()) return std::optional<std::uint32_t>();
  auto number = u32_of(**value, command, key);
  if (!number) return number.failure();
  return std::optional<std::uint32_t>(*number);
}

Result<double> required_f64(const InvokeCall& call, std::string_view command, std::string_view key) {
  auto value = required_value(call, command, key);
  if (!value) return value.failure();
  // Integers are accepted too and converted to double, so those beyond 2^53 may be rounded.
  if (!value->is_number()) return wrong_type(key, command, *value, kF64);
  return value->get<double>();
}

Result<bool> required_bool(const InvokeCall& call, std::string_view command, std::string_view key) {
  auto value = required_value(call, command, key);
  if (!value) return value.failure();
  // Nothing is coerced: 0, 1 and the string "true" are type errors.
  if (!value->is_boolean()) return wrong_type(key, command, *value, kBool);
  return value->get<bool>();
}

// Reads bytes written as a JSON list of numbers, stopping at the first bad element. [0, 255] gives
// two bytes, 256 or -1 is an invalid value, 1.5 a wrong type, and an empty list gives no bytes.
Result<std::vector<std::uint8_t>> bytes_of(const nlohmann::json& value, std::string_view command,
                                           std::string_view key) {
  if (!value.is_array()) return wrong_type(key, command, value, kSequence);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_number_integer()) return wrong_type(key, command, element, kU8);
    const auto byte = whole_in_range(element, 255);
    if (!byte) return invalid(key, command, errors::invalid_value(describe_found(element), kU8));
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

Result<std::vector<std::uint8_t>> required_bytes(const InvokeCall& call, std::string_view command,
                                                 std::string_view key) {
  auto value = required_value(call, command, key);
  if (!value) return value.failure();
  // The list sits under `key` in a JSON body; a call whose whole body is raw bytes has already
  // failed in required_value.
  return bytes_of(*value, command, key);
}

}  // namespace quendal::bridge::args
