#pragma once
// Unix shell-style wildcard patterns, compiled once and matched many times.
//   ?      one character
//   *      any run of characters ("/" included unless a literal separator is required)
//   **     as "*"; it must stand alone or between "/" separators
//   [abc]  one of the characters, with ranges such as a-z; [!abc] takes the complement
// Matching is case-sensitive and covers the whole text.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quendal::base {

struct GlobOptions {
  bool require_literal_separator = false;   // wildcards never match "/"
  bool require_literal_leading_dot = false;  // a "." at the start or after "/" needs a literal "."
};

class Glob {
 public:
  // Fails with "Pattern syntax error near position N: REASON" for an invalid pattern.
  static Result<Glob> compile(std::string_view pattern);

  bool matches(std::string_view text, const GlobOptions& options = {}) const;
  const std::string& pattern() const { return pattern_; }

 private:
  struct Token {
    enum class Kind { Literal, AnyChar, AnySequence, Class } kind;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;  // inclusive
  };

  bool token_matches_char(const Token& token, std::string_view text, std::size_t at, const GlobOptions& options) const;

  std::string pattern_;
  std::vector<Token> tokens_;
};

}  // namespace quendal::base
