#include "opener/reveal.hpp"

#include <filesystem>

#include "base/os.hpp"
#include "opener/errors.hpp"

namespace quendal::opener {
namespace {

// Bytes that stand for themselves in a path segment of a URL: what the URL standard's path
// percent-encode set leaves alone, minus "%" (a literal "%" in a file name must not be read
// back as an escape).
bool is_plain_in_segment(unsigned char byte) {
  if (byte <= 0x20 || byte >= 0x7F) return false;
  switch (byte) {
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
    case '%':
      return false;
    default:
      return true;
  }
}

}  // namespace

Result<std::vector<std::string>> canonical_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> resolved;
  resolved.reserve(paths.size());
  for (const auto& path : paths) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(std::filesystem::path(path), error);
    if (error) return Failure{base::os_error_text(error.value())};
    resolved.push_back(canonical.string());
  }
  return resolved;
}

Result<std::string> file_url(std::string_view absolute_path) {
  if (!absolute_path.starts_with('/')) return Failure{std::string(errors::kFileUrlConversion)};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : absolute_path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || is_plain_in_segment(byte)) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0x0F];
    }
  }
  return url;
}

}  // namespace quendal::opener
