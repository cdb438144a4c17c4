#pragma once
// Text helpers shared by the request readers of both custom schemes.

#include <string>
#include <string_view>

namespace quendal::base {

// Each "%" followed by two hexadecimal digits becomes that byte; any other "%" stays, and "+"
// is left alone.
std::string percent_decode(std::string_view text);

// The bytes as UTF-8 text: each ill-formed sequence (its maximal subpart) becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quendal::base
