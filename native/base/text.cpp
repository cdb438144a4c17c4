/*
 * Byte-level text work: case folding limited to ASCII, percent decoding, a UTF-8 reader and
 * writer, and placeholder filling. The decoding of UTF-8 sits in one step function; the lossy
 * conversion and the validity check both walk their input with it, so they agree on what is
 * ill-formed. The functions share no mutable state.
 */
#include "base/text.hpp"

namespace quendal::base {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The sizes are compared first, so indexing b by a's positions stays in range.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Input is read once and decoded bytes are not read again, so "%2541" gives "%41", not "A". The
// result may hold any byte, including NUL or ill-formed UTF-8.
std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

Utf8Step utf8_step(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;    // no overlong forms
    if (lead == 0xED) high = 0x9F;   // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;    // no overlong forms
    if (lead == 0xF4) high = 0x8F;   // nothing above U+10FFFF
  } else {
    return {std::nullopt, 1};
  }
  // The shift leaves just the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return {std::nullopt, i};
    const unsigned char next = byte(at + i);
    const bool allowed = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    // The length counts the bytes accepted so far and leaves out the offending one, so the next
    // step reads that byte afresh: E2 82 41 gives one failure of length 2, then "A".
    if (!allowed) return {std::nullopt, i};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto step = utf8_step(bytes, at);
    if (step.code_point) {
      text.append(bytes.substr(at, step.length));
    } else {
      text.append(kReplacementCharacter);
    }
    // Even a failed step has a length of at least one, so the walk always ends.
    at += step.length;
  }
  return text;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // ASCII runs, the bulk of a page, are taken a byte at a time without decoding.
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const auto step = utf8_step(bytes, at);
    if (!step.code_point) return false;
    at += step.length;
  }
  return true;
}

// Picks the shortest form by range, then writes six bits per continuation byte: U+20AC becomes E2
// 82 AC. Surrogates are not checked for here.
void append_utf8(std::string& out, char32_t code_point) {
  const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

std::string fill_placeholders(std::string_view text, std::string_view open, std::string_view close,
                              const std::function<std::optional<std::string>(std::string_view name)>& value_of) {
  std::string out;
  out.reserve(text.size() + 256);
  std::size_t position = 0;
  while (position < text.size()) {
    const auto start = text.find(open, position);
    // The closing mark is sought only behind the opening one. If either is missing, the rest is
    // copied as it stands.
    const auto end = start == std::string_view::npos ? start : text.find(close, start + open.size());
    if (end == std::string_view::npos) {
      out.append(text.substr(position));
      break;
    }
    out.append(text.substr(position, start - position));
    if (const auto value = value_of(text.substr(start + open.size(), end - start - open.size()))) {
      // The inserted value is not scanned, so marks inside it stay literal.
      out += *value;
      position = end + close.size();
    } else {
      // Only the opening mark is passed over. With "{{" and "}}", the text "{{a {{b}}" first asks
      // for "a {{b"; when that is unknown, the next search finds "b".
      out.append(open);
      position = start + open.size();
    }
  }
  return out;
}

}  // namespace quendal::base
