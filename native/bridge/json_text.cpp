// JSON text of a value, written as the JSON library's compact dump writes it. The library's
// writer decodes every byte of a string on its own; here a string that needs no escape and is
// valid UTF-8 is copied whole, and the library writes everything else.
#include <string>
#include <string_view>

#include <simdjson.h>

#include "bridge/invoke.hpp"

namespace quendal::bridge {
namespace {

using Json = nlohmann::json;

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

// Writes a value as the library's compact dump does. The library's own writer (the serializer
// class behind dump(), from its detail namespace), kept for the whole value, writes every number
// and literal and every string that is not verbatim: dump() would set one up per call (a shared
// output adapter, a 512-byte buffer, the locale's separators), which costs more than writing a
// short number.
class Writer {
 public:
  std::string take(const Json& value) && {
    append_value(value);
    return std::move(out_);
  }

 private:
  void append_value(const Json& value) {
    switch (value.type()) {
      case Json::value_t::object: {
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
          if (!first) out_ += ',';
          first = false;
          if (is_verbatim(key)) {
            append_verbatim(key);
          } else {
            library_.dump(Json(key), false, false, 0);
          }
          out_ += ':';
          append_value(member);
        }
        out_ += '}';
        return;
      }
      case Json::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const auto& item : value.get_ref<const Json::array_t&>()) {
          if (!first) out_ += ',';
          first = false;
          append_value(item);
        }
        out_ += ']';
        return;
      }
      case Json::value_t::string:
        if (const auto& text = value.get_ref<const std::string&>(); is_verbatim(text)) {
          append_verbatim(text);
          return;
        }
        [[fallthrough]];
      default: library_.dump(value, false, false, 0); return;
    }
  }

  void append_verbatim(const std::string& text) {
    // Room for the closing quote and a few brackets saves copying a long string once more.
    out_.reserve(out_.size() + text.size() + 16);
    out_ += '"';
    out_ += text;
    out_ += '"';
  }

  std::string out_;
  nlohmann::detail::serializer<Json> library_{nlohmann::detail::output_adapter<char>(out_), ' ',
                                              Json::error_handler_t::replace};
};

}  // namespace

std::string to_json_text(const nlohmann::json& value) { return Writer().take(value); }

}  // namespace quendal::bridge
