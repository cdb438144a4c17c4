#pragma once
// Unix shell-style wildcard patterns, compiled once and matched many times.
//   ?      one character
//   *      any run of characters ("/" included unless a literal separator is required)
//   **     as "*"; it must stand alone or between "/" separators
//   [abc]  one of the characters, with ranges such as a-z; [!abc] takes the complement
// Matching is case-sensitive and covers the whole text.

#include <cstdint>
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
  // The compiled pattern is a chain of states, one per token plus the final one, run as a set
  // of live states (bit i: token i is next): work is bounded by text length times pattern
  // length over 64, and a "*" never gives up a match that a longer earlier "*" would find.
  using Word = std::uint64_t;
  std::size_t words() const { return (tokens_ + 1 + 63) / 64; }

  std::string pattern_;
  std::size_t tokens_ = 0;
  std::vector<Word> by_byte_;   // 256 rows: the tokens a byte satisfies as an ordinary character
  std::vector<Word> literals_;  // the literal tokens, which match even where wildcards may not
  std::vector<Word> stars_;     // the "*" and "**" tokens
};

}  // namespace quendal::base
