#include "bridge/page_json.hpp"

namespace quendal::bridge {

std::string too_deep_text() {
  return "JSON nested deeper than " + std::to_string(kMaxPageJsonDepth) + " levels";
}

std::string body_too_large_text(std::size_t limit) {
  return "body larger than " + std::to_string(limit) + " bytes";
}

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        if (deepest > limit) return deepest;
        break;
      case ']':
      case '}':
        if (depth) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

Result<nlohmann::json> parse_page_json(std::string_view text) {
  if (text.size() > kMaxCallBodyBytes) return Failure{body_too_large_text()};
  if (json_nesting_depth(text) > kMaxPageJsonDepth) return Failure{too_deep_text()};
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    // Syntax errors, and also numbers too large for a double (out_of_range), come here.
    return Failure{error.what()};
  }
}

}  // namespace quendal::bridge
