#pragma once
// Text helpers shared by the request readers of both custom schemes and the URL reader.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quendal::base {

// ASCII letters only: protocol names, header names and media types are case-insensitive in
// ASCII, whatever the locale.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lowercase(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each "%" followed by two hexadecimal digits becomes that byte; any other "%" stays, and "+"
// is left alone.
std::string percent_decode(std::string_view text);

// One step of a walk over UTF-8 bytes from `at` (< bytes.size()): the code point of the
// well-formed sequence there and its length, or no code point and the length of the maximal
// ill-formed subpart there (at least one byte), which a reader treats as one U+FFFD.
struct Utf8Step {
  std::optional<char32_t> code_point;
  std::size_t length = 1;
};
Utf8Step utf8_step(std::string_view bytes, std::size_t at);

// The bytes as UTF-8 text: each ill-formed sequence (its maximal subpart) becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Whether `bytes` is well-formed UTF-8, so that utf8_lossy would give it back unchanged.
bool is_utf8(std::string_view bytes);

// Appends the UTF-8 form of `code_point`, which must be a Unicode scalar value (at most
// U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t code_point);

// `text` with each `open` NAME `close` replaced by what `value_of(NAME)` gives. A name it gives
// nothing for keeps its opening mark, and the text after that mark is read on, so an unknown
// name never hides a known one behind it.
std::string fill_placeholders(std::string_view text, std::string_view open, std::string_view close,
                              const std::function<std::optional<std::string>(std::string_view name)>& value_of);

}  // namespace quendal::base
