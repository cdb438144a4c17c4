#include "base/glob.hpp"

namespace quendal::base {
namespace {

Failure syntax_error(std::size_t position, std::string_view reason) {
  return Failure{"Pattern syntax error near position " + std::to_string(position) + ": " + std::string(reason)};
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.pattern_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '?') {
      glob.tokens_.push_back(Token{Token::Kind::AnyChar, 0, false, {}});
      ++i;
    } else if (c == '*') {
      std::size_t run = i;
      while (run < pattern.size() && pattern[run] == '*') ++run;
      if (run - i > 2) return syntax_error(i, "wildcards are either two asterisks (**) or one (*)");
      if (run - i == 2) {
        const bool starts_component = i == 0 || pattern[i - 1] == '/';
        const bool ends_component = run == pattern.size() || pattern[run] == '/';
        if (!starts_component || !ends_component) {
          return syntax_error(i, "recursive wildcards must form a single path component");
        }
      }
      glob.tokens_.push_back(Token{Token::Kind::AnySequence, 0, false, {}});
      i = run;
    } else if (c == '[') {
      Token token{Token::Kind::Class, 0, false, {}};
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') {
        token.negated = true;
        ++j;
      }
      // A "]" right after the opening (or after "!") is a member, not the end.
      const std::size_t first = j;
      while (j < pattern.size() && (pattern[j] != ']' || j == first)) {
        const auto low = static_cast<unsigned char>(pattern[j]);
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          const auto high = static_cast<unsigned char>(pattern[j + 2]);
          if (high < low) return syntax_error(i, "invalid range pattern");
          token.ranges.emplace_back(low, high);
          j += 3;
        } else {
          token.ranges.emplace_back(low, low);
          ++j;
        }
      }
      if (j >= pattern.size()) return syntax_error(i, "invalid range pattern");
      glob.tokens_.push_back(std::move(token));
      i = j + 1;
    } else {
      glob.tokens_.push_back(Token{Token::Kind::Literal, c, false, {}});
      ++i;
    }
  }
  return glob;
}

bool Glob::token_matches_char(const Token& token, std::string_view text, std::size_t at,
                              const GlobOptions& options) const {
  const char c = text[at];
  if (token.kind == Token::Kind::Literal) return c == token.literal;
  if (options.require_literal_separator && c == '/') return false;
  if (options.require_literal_leading_dot && c == '.' && (at == 0 || text[at - 1] == '/')) return false;
  if (token.kind == Token::Kind::AnyChar) return true;
  bool member = false;
  for (const auto& [low, high] : token.ranges) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= low && byte <= high) member = true;
  }
  return member != token.negated;
}

bool Glob::matches(std::string_view text, const GlobOptions& options) const {
  // Iterative matching with one backtrack point per "*": linear in practice, no recursion.
  std::size_t t = 0, p = 0;
  std::size_t star_token = std::string::npos, star_text = 0;
  while (t < text.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnySequence) {
      star_token = p++;
      star_text = t;
      continue;
    }
    if (p < tokens_.size() && token_matches_char(tokens_[p], text, t, options)) {
      ++p;
      ++t;
      continue;
    }
    if (star_token != std::string::npos) {
      // Let the last "*" swallow one more character, if it may.
      const char swallowed = text[star_text];
      if (options.require_literal_separator && swallowed == '/') return false;
      if (options.require_literal_leading_dot && swallowed == '.' && (star_text == 0 || text[star_text - 1] == '/')) {
        return false;
      }
      p = star_token + 1;
      t = ++star_text;
      continue;
    }
    return false;
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnySequence) ++p;
  return p == tokens_.size();
}

}  // namespace quendal::base
