#pragma once
// JSON text that comes from a page: parsed with a nesting limit and a size cap, every failure of
// the parser (syntax, a number out of range, bad UTF-8) returned as the reader's error text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quendal::bridge {

// Deepest nesting of arrays and objects a page's JSON may have. Deeper values are refused before
// they are parsed: copying or printing them recurses once per level.
inline constexpr std::size_t kMaxPageJsonDepth = 512;

// Largest body of one call, over the custom scheme or by script message (256 MiB). A larger body
// is refused before it is read in full.
inline constexpr std::size_t kMaxCallBodyBytes = std::size_t{256} * 1024 * 1024;

// Bytes after a text that the reader may read, never change, to parse the text where it lies: a
// caller whose buffer has this much room after the text saves the reader a copy of it.
inline constexpr std::size_t kJsonReadAhead = 64;

// The nesting depth of `text`, counting only brackets outside strings; stops counting once the
// depth passes `limit`.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit = kMaxPageJsonDepth);

// Parses `text` as one JSON value. Fails with the parser's message, with the nesting text for a
// value deeper than kMaxPageJsonDepth, and with the size text for one over kMaxCallBodyBytes.
// Answers exactly as parse_page_json_plain, value types and error texts included; most texts go
// through parse_page_json_fast.
// `readable_after` is how many bytes after the text lie in the same buffer and may be read.
Result<nlohmann::json> parse_page_json(std::string_view text, std::size_t readable_after = 0);

// The plain reader: the size cap, the nesting scan, then the JSON library's own parser.
Result<nlohmann::json> parse_page_json_plain(std::string_view text);

// The fast reader alone: the value the plain reader gives, or nothing where it leaves `text` to
// the plain reader (every malformed text among them). Does not apply the size cap.
std::optional<nlohmann::json> parse_page_json_fast(std::string_view text, std::size_t readable_after = 0);

// The refusal texts of page JSON and call bodies.
std::string too_deep_text();
std::string body_too_large_text(std::size_t limit = kMaxCallBodyBytes);

}  // namespace quendal::bridge
