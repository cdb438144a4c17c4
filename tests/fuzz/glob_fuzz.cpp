// The wildcard compiler and matcher: first byte the options, then the pattern up to "\n", then
// the text.
#include "base/glob.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  if (size == 0) return 0;
  base::GlobOptions options;
  options.require_literal_separator = data[0] & 1;
  options.require_literal_leading_dot = data[0] & 2;
  auto rest = fuzz::as_text(data + 1, size - 1);
  const auto pattern = fuzz::take_line(rest);
  auto glob = base::Glob::compile(pattern);
  if (glob) (void)glob->matches(rest, options);
  return 0;
}
