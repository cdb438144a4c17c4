/*
 * Turns bytes into base-85 text and back, one group at a time: four bytes form a big-endian 32-bit
 * number, written as five digits, highest first. Both directions rest on one alphabet, from which
 * the decoding table is built at compile time. Groups are independent, and empty input gives an
 * empty result.
 */
#include "bridge/z85.hpp"

#include <array>
#include <stdexcept>

namespace quendal::bridge {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decoding_table() {
  std::array<std::uint8_t, 256> table{};
  // Marked first, because a zero entry would read as the valid digit '0'.
  for (auto& entry : table) entry = kNotInAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr auto kDecodingTable = make_decoding_table();

}  // namespace

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) throw std::invalid_argument("z85_encode needs a multiple of 4 bytes");
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    std::uint32_t value = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                          (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    char group[5];
    // Remainders come lowest digit first, so the group fills from its end: bytes 0, 0, 0, 86 give
    // "00011", as 86 = 1 * 85 + 1.
    for (int i = 4; i >= 0; --i) {
      group[i] = kAlphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t at = 0; at < text.size(); at += 5) {
    std::uint64_t value = 0;  // 64 bits so that "#####" and friends show their overflow
    for (std::size_t i = 0; i < 5; ++i) {
      const auto digit = kDecodingTable[static_cast<unsigned char>(text[at + i])];
      if (digit == kNotInAlphabet) return std::nullopt;
      value = value * 85 + digit;
    }
    // Five digits reach 85^5 - 1 = 4437053124, beyond the 4294967295 that four bytes hold.
    if (value > 0xFFFFFFFFu) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return bytes;
}

}  // namespace quendal::bridge
