#pragma once
// The page-facing error texts of the opener, each built here and nowhere else.

#include <optional>
#include <string>
#include <string_view>

namespace quendal::opener::errors {

// " with PROGRAM" when the call named a program, else nothing.
inline std::string with_suffix(const std::optional<std::string>& program) {
  return program ? " with " + *program : std::string();
}

inline std::string url_not_allowed(std::string_view url, const std::optional<std::string>& program) {
  return "Not allowed to open url " + std::string(url) + with_suffix(program);
}

inline std::string path_not_allowed(std::string_view path, const std::optional<std::string>& program) {
  return "Not allowed to open path " + std::string(path) + with_suffix(program);
}

inline constexpr std::string_view kFileUrlConversion = "Failed to convert path to file:// url";

// A scope entry that is neither a URL entry nor a path entry, and an `app` of the wrong type.
inline constexpr std::string_view kEntryShape = "data did not match any variant of untagged enum EntryRaw";
inline constexpr std::string_view kApplicationShape = "data did not match any variant of untagged enum Application";

}  // namespace quendal::opener::errors
