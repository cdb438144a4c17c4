/*
 * Compiles a wildcard pattern into bit tables and matches a text by moving a set of live states
 * through them, one byte at a time. compile first parses the pattern into tokens, then gives token
 * t the bit t in each table it belongs to. matches only reads those tables and keeps its working
 * sets local. Both work on bytes, so "?" takes one byte of a multi-byte UTF-8 character.
 */
#include "base/glob.hpp"

namespace quendal::base {
namespace {

Failure syntax_error(std::size_t position, std::string_view reason) {
  return Failure{"Pattern syntax error near position " + std::to_string(position) + ": " + std::string(reason)};
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
  // Each token is what one state of the chain takes: a literal byte, any byte, a class of
  // bytes, or a run of any bytes.
  enum class Kind { Literal, AnyChar, AnySequence, Class };
  struct Token {
    Kind kind;
    unsigned char literal = 0;
    bool negated = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;  // inclusive
  };
  std::vector<Token> tokens;

  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '?') {
      tokens.push_back(Token{Kind::AnyChar, 0, false, {}});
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
      tokens.push_back(Token{Kind::AnySequence, 0, false, {}});
      i = run;
    } else if (c == '[') {
      Token token{Kind::Class, 0, false, {}};
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') {
        token.negated = true;
        ++j;
      }
      // A "]" right after the opening (or after "!") is a member, not the end.
      const std::size_t first = j;
      while (j < pattern.size() && (pattern[j] != ']' || j == first)) {
        const auto low = static_cast<unsigned char>(pattern[j]);
        // A "-" just before the closing bracket is an ordinary member, so "[a-]" takes "a" and
        // "-".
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
      // No closing bracket was found. "[]" and "[!]" end here too, because their "]" was taken as
      // a member.
      if (j >= pattern.size()) return syntax_error(i, "invalid range pattern");
      tokens.push_back(std::move(token));
      i = j + 1;
    } else {
      tokens.push_back(Token{Kind::Literal, static_cast<unsigned char>(c), false, {}});
      ++i;
    }
  }

  Glob glob;
  glob.pattern_ = std::string(pattern);
  glob.tokens_ = tokens.size();
  // There is one state more than there are tokens: 63 tokens fit in one word, 64 need two.
  const std::size_t words = glob.words();
  // The words of one byte's row lie side by side, so matches can use a row as a slice.
  glob.by_byte_.assign(256 * words, 0);
  glob.literals_.assign(words, 0);
  glob.stars_.assign(words, 0);
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const Token& token = tokens[t];
    const Word bit = Word{1} << (t % 64);
    const std::size_t word = t / 64;
    if (token.kind == Kind::AnySequence) {
      glob.stars_[word] |= bit;
      // Stars stay out of by_byte_, because they keep their own state live instead of moving on by
      // taking a byte.
      continue;
    }
    const auto take = [&](unsigned byte) { glob.by_byte_[byte * words + word] |= bit; };
    switch (token.kind) {
      case Kind::Literal:
        // Only plain characters are recorded here. A class such as "[/]" counts as a wildcard and
        // cannot take "/" when a literal separator is required.
        glob.literals_[word] |= bit;
        take(token.literal);
        break;
      case Kind::AnyChar:
        for (unsigned byte = 0; byte < 256; ++byte) take(byte);
        break;
      case Kind::Class: {
        bool member[256] = {};
        for (const auto& [low, high] : token.ranges) {
          // The counter is wider than a byte, so a range ending at 255 still ends; an unsigned
          // char would wrap to 0.
          for (unsigned byte = low; byte <= high; ++byte) member[byte] = true;
        }
        for (unsigned byte = 0; byte < 256; ++byte) {
          if (member[byte] != token.negated) take(byte);
        }
        break;
      }
      case Kind::AnySequence:
        break;
    }
  }
  return glob;
}

namespace {

using Word = std::uint64_t;

// Moves every live state one token on: bit i becomes bit i + 1.
void shift_up(const std::vector<Word>& from, std::vector<Word>& to) {
  Word carry = 0;
  for (std::size_t w = 0; w < from.size(); ++w) {
    to[w] = (from[w] << 1) | carry;
    carry = from[w] >> 63;
  }
}

}  // namespace

bool Glob::matches(std::string_view text, const GlobOptions& options) const {
  const std::size_t n = words();
  const std::size_t final_state = tokens_;
  std::vector<Word> live(n, 0), next(n, 0), moved(n, 0);

  // A live "*" may also match nothing: the token after it is live too. Runs of stars are one
  // token, so one step of closure suffices.
  const auto close = [&](std::vector<Word>& states) {
    for (std::size_t w = 0; w < n; ++w) next[w] = states[w] & stars_[w];
    shift_up(next, moved);
    for (std::size_t w = 0; w < n; ++w) states[w] |= moved[w];
  };

  // With an empty pattern state 0 is also the final state, so only an empty text matches.
  live[0] = 1;
  close(live);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Where a wildcard may not take this byte, only a literal token can.
    const bool literal_only = (options.require_literal_separator && byte == '/') ||
                              (options.require_literal_leading_dot && byte == '.' && (at == 0 || text[at - 1] == '/'));
    const Word* takes = &by_byte_[byte * n];
    bool any = false;
    // The final state has no token and so no bit in the tables. It dies on a further byte, which
    // is why "a" does not match "ab".
    for (std::size_t w = 0; w < n; ++w) next[w] = live[w] & takes[w] & (literal_only ? literals_[w] : ~Word{0});
    shift_up(next, moved);
    for (std::size_t w = 0; w < n; ++w) {
      // A star stays live while it takes the byte. For "*.c" on "a.c" the live sets after closure
      // are {0,1}, then {0,1} after "a", {0,1,2} after "." and {0,1,3} after "c"; state 3 is
      // final.
      live[w] = moved[w] | (literal_only ? 0 : live[w] & stars_[w]);
      any = any || live[w];
    }
    if (!any) return false;
    close(live);
  }
  return (live[final_state / 64] >> (final_state % 64)) & 1;
}

}  // namespace quendal::base
