// The name a download is saved under, from the name the server suggests: whatever the server
// sends, the result names one file in the download directory.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "shell/download_names.hpp"

namespace {

// The code points of `text`, or nothing when it is not valid UTF-8.
std::optional<std::vector<std::uint32_t>> code_points(std::string_view text) {
  std::vector<std::uint32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    points.push_back(code);
    i += length;
  }
  return points;
}

// Characters that make a name read as another: controls, bidirectional controls, zero-width ones.
bool misleading(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200B || code == 0x200C ||
         code == 0x200D || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) || code == 0x2060 ||
         (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  const auto suggested = fuzz::as_text(data, size);
  const auto name = shell::safe_download_name(suggested);
  // One path component, neither "." nor "..", short enough that the partial file of its last
  // numbered copy is a file name (255 bytes at most).
  if (name.empty() || name == "." || name == "..") std::abort();
  if (shell::partial_download_path(shell::numbered_name(name, 9999)).size() > 255) std::abort();
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) std::abort();
  // Always valid UTF-8 (ill-formed input becomes U+FFFD), with nothing misleading in it.
  const auto points = code_points(name);
  if (!points) std::abort();
  for (const auto code : *points) {
    if (misleading(code)) std::abort();
  }
  return 0;
}
