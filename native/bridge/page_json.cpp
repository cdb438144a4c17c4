#include "bridge/page_json.hpp"

#include <simdjson.h>

namespace quendal::bridge {
namespace {

using Json = nlohmann::json;
using simdjson::dom::element_type;

// A document up to this size is read by a parser that stays with its thread: its buffers come to
// about 15 bytes per byte of capacity, so the kept one holds about 1 MiB. A larger document gets a
// parser of its own, freed when the call returns, and the UI process keeps no large buffers.
constexpr std::size_t kKeptParserBytes = std::size_t{64} * 1024;

// The value the JSON library's own parser builds, with its types: a number written without
// fraction or exponent is number_unsigned from 0 up and number_integer below 0 (simdjson's int64
// holds both, its uint64 only those past int64), any other number is number_float. Of equal keys
// the last one wins, as in the library. `saw_zero` is set on any number 0, integer or float:
// simdjson reads "-0" as a zero that cannot be told from "0" (its int64 0), while the library keeps
// it as number_integer, not number_unsigned (see may_hold_negative_zero_integer).
Json library_value(simdjson::dom::element element, bool& saw_zero) {
  switch (element.type()) {
    case element_type::ARRAY: {
      Json array = Json::array();
      auto& items = array.get_ref<Json::array_t&>();
      const simdjson::dom::array source = element.get_array().value_unsafe();
      items.reserve(source.size());
      for (const simdjson::dom::element item : source) items.push_back(library_value(item, saw_zero));
      return array;
    }
    case element_type::OBJECT: {
      Json object = Json::object();
      auto& members = object.get_ref<Json::object_t&>();
      const simdjson::dom::object source = element.get_object().value_unsafe();
      for (const simdjson::dom::key_value_pair field : source) {
        members.insert_or_assign(std::string(field.key), library_value(field.value, saw_zero));
      }
      return object;
    }
    case element_type::INT64: {
      const std::int64_t number = element.get_int64().value_unsafe();
      if (number == 0) saw_zero = true;
      if (number < 0) return Json(number);
      return Json(static_cast<std::uint64_t>(number));
    }
    case element_type::UINT64: return Json(element.get_uint64().value_unsafe());
    case element_type::DOUBLE: {
      const double number = element.get_double().value_unsafe();
      if (number == 0) saw_zero = true;
      return Json(number);
    }
    case element_type::STRING: return Json(std::string(element.get_string().value_unsafe()));
    case element_type::BOOL: return Json(element.get_bool().value_unsafe());
    case element_type::NULL_VALUE: return Json(nullptr);
  }
  return Json();
}

// Whether `text` may hold the number -0: "-0" followed by anything but a digit, '.', 'e' or 'E'
// (in valid JSON a digit cannot follow it; with one of the others it is a float, which simdjson
// keeps apart). Matches inside strings are false alarms that only cost the plain reader's time.
bool may_hold_negative_zero_integer(std::string_view text) {
  for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
    if (at + 2 == text.size()) return true;
    const char next = text[at + 2];
    if ((next < '0' || next > '9') && next != '.' && next != 'e' && next != 'E') return true;
  }
  return false;
}

static_assert(kJsonReadAhead >= simdjson::SIMDJSON_PADDING, "simdjson reads this far past the end of its input");

std::optional<Json> parse_with(simdjson::dom::parser& parser, std::string_view text, std::size_t capacity,
                               std::size_t readable_after) {
  // With a depth limit of N, simdjson takes N levels of arrays and objects when the innermost one
  // is empty and N - 1 around a value. With the page limit as its own it so accepts nothing that
  // the nesting scan refuses; text of exactly that depth around a value goes the plain way. The
  // parser keeps the limit when it grows; a parser whose set-up failed is tried again next time.
  if (parser.max_depth() != kMaxPageJsonDepth &&
      parser.allocate(capacity, kMaxPageJsonDepth) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  // simdjson reads a little past the end of its input. Where the caller's buffer has that room
  // the text is parsed where it lies; otherwise simdjson parses a padded copy (the third
  // argument).
  const bool copy = readable_after < kJsonReadAhead;
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), copy).get(root) != simdjson::SUCCESS) return std::nullopt;
  bool saw_zero = false;
  Json value = library_value(root, saw_zero);
  if (saw_zero && may_hold_negative_zero_integer(text)) return std::nullopt;
  return value;
}

}  // namespace

std::string too_deep_text() {
  return "JSON nested deeper than " + std::to_string(kMaxPageJsonDepth) + " levels";
}

std::string body_too_large_text(std::size_t limit) {
  return "body larger than " + std::to_string(limit) + " bytes";
}

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        if (deepest > limit) return deepest;
        break;
      case ']':
      case '}':
        if (depth) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

std::optional<Json> parse_page_json_fast(std::string_view text, std::size_t readable_after) {
  if (text.size() <= kKeptParserBytes) {
    // Its capacity is set once to the whole threshold and never grows past it.
    thread_local simdjson::dom::parser kept(kKeptParserBytes);
    return parse_with(kept, text, kKeptParserBytes, readable_after);
  }
  simdjson::dom::parser own(text.size());
  return parse_with(own, text, text.size(), readable_after);
}

Result<Json> parse_page_json_plain(std::string_view text) {
  if (text.size() > kMaxCallBodyBytes) return Failure{body_too_large_text()};
  if (json_nesting_depth(text) > kMaxPageJsonDepth) return Failure{too_deep_text()};
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    // Syntax errors, and also numbers too large for a double (out_of_range), come here.
    return Failure{error.what()};
  }
}

// simdjson refuses every text the library's parser refuses (the unit tests and the page_json fuzz
// target hold the two readers to that), with errors of its own: whatever it does not accept goes
// to the plain reader, which gives the library's value or error text. That includes what only the
// library accepts: a leading byte-order mark, integers beyond 64 bits, and text that a NUL byte
// ends for the library.
Result<Json> parse_page_json(std::string_view text, std::size_t readable_after) {
  if (text.size() > kMaxCallBodyBytes) return Failure{body_too_large_text()};
  if (auto value = parse_page_json_fast(text, readable_after)) return std::move(*value);
  return parse_page_json_plain(text);
}

}  // namespace quendal::bridge
