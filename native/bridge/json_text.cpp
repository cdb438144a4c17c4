// JSON text of a value, written as the JSON library's compact dump writes it. The library's
// writer looks at every byte of a string on its own; here a string that needs no escape and is
// valid UTF-8 is copied whole, and the library writes only the values whose text follows its own
// rules (strings to escape or to repair, floats).
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "bridge/invoke.hpp"

namespace quendal::bridge {
namespace {

using Json = nlohmann::json;

std::string library_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The bytes the writer escapes: quote, backslash and the control bytes (bitwise, so that a loop
// over them has no branch).
bool needs_escape(unsigned char byte) { return (byte < 0x20) | (byte == '"') | (byte == '\\'); }

// Whether `text` goes out unchanged between quotes: no byte to escape and valid UTF-8. Blocks of
// 32 bytes are tested without an exit inside the block, a loop the compiler turns into vector
// instructions.
bool is_verbatim(std::string_view text) {
  constexpr std::size_t kBlock = 32;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  bool escape = false;
  unsigned char high = 0;
  std::size_t at = 0;
  for (; at + kBlock <= size && !escape; at += kBlock) {
    unsigned char block_escape = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const unsigned char byte = bytes[at + i];
      block_escape |= static_cast<unsigned char>(needs_escape(byte));
      high |= byte;
    }
    escape = block_escape != 0;
  }
  for (; at < size && !escape; ++at) {
    escape = needs_escape(bytes[at]);
    high |= bytes[at];
  }
  if (escape) return false;
  return high < 0x80 || simdjson::validate_utf8(text);
}

// `holder` is the value that holds `text`, when there is one (an object's keys have none).
void append_string(std::string& out, const std::string& text, const Json* holder) {
  if (!is_verbatim(text)) {
    out += holder ? library_text(*holder) : library_text(Json(text));
    return;
  }
  // Room for the closing quote and a few brackets saves copying a long string once more.
  out.reserve(out.size() + text.size() + 16);
  out += '"';
  out += text;
  out += '"';
}

template <class Integer>
void append_integer(std::string& out, Integer number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key, nullptr);
        out += ':';
        append_value(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_value(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: append_string(out, value.get_ref<const std::string&>(), &value); return;
    case Json::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    default: out += library_text(value); return;  // floats, binary values, the discarded value
  }
}

}  // namespace

std::string to_json_text(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace quendal::bridge
