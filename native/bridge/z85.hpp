#pragma once
// Z85: the printable base-85 encoding of ZeroMQ RFC 32. Four bytes become five characters
// from an alphabet that needs no quoting in scripts, headers or JSON.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::bridge {

// Encodes `bytes`, whose length must be a multiple of 4 (std::invalid_argument otherwise:
// callers choose the length, so another one is a programming error).
std::string z85_encode(std::span<const std::uint8_t> bytes);

// Decodes `text`; nothing when its length is not a multiple of 5, a character lies outside the
// alphabet, or a group overflows 32 bits.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace quendal::bridge
