#pragma once
// Splitting one fuzz input into the parts a reader takes. Inputs are plain text so that the seed
// corpora stay readable:
//   first line          the URI (or another one-line value)
//   "Name: value" lines the headers, up to the first empty line
//   the rest            the body

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/scheme.hpp"

namespace quendal::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Takes the text up to the next "\n" (or the end) off the front of `text`.
inline std::string_view take_line(std::string_view& text) {
  const auto end = text.find('\n');
  const auto line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

struct Message {
  std::string first_line;
  base::Headers headers;
  std::string body;
};

inline Message split_message(std::string_view text) {
  Message message;
  message.first_line = std::string(take_line(text));
  while (!text.empty()) {
    const auto line = take_line(text);
    if (line.empty()) break;
    const auto colon = line.find(':');
    auto value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    message.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  message.body = std::string(text);
  return message;
}

}  // namespace quendal::fuzz
