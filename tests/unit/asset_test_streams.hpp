#pragma once
// Test helper: a brotli stream made by hand, so that tests can build small asset tables
// without the encoder (which only the build-time packer links).

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quendal::web::testing {

// One uncompressed meta-block followed by an empty last one (RFC 7932, section 9.2):
// WBITS "0" (a 64 KiB window), ISLAST 0, MNIBBLES 4, MLEN - 1 in 16 bits, ISUNCOMPRESSED 1,
// padding to the byte, the raw bytes, then ISLAST 1 with ISLASTEMPTY 1. Holds 1..65536 bytes.
inline std::vector<std::uint8_t> stored_brotli(std::string_view content) {
  const std::uint32_t header = ((static_cast<std::uint32_t>(content.size()) - 1) << 4) | (1u << 20);
  // Sized once and filled in place: GCC 12 reports false bounds errors when it inlines a
  // vector insertion that grows a short vector.
  std::vector<std::uint8_t> stream(3 + content.size() + 1);
  stream[0] = static_cast<std::uint8_t>(header);
  stream[1] = static_cast<std::uint8_t>(header >> 8);
  stream[2] = static_cast<std::uint8_t>(header >> 16);
  std::copy(content.begin(), content.end(), stream.begin() + 3);
  stream.back() = 0x03;
  return stream;
}

}  // namespace quendal::web::testing
