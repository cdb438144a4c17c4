// The measure of an SVG image taken before it is decoded: any bytes end in a verdict, and a
// document taken once is taken again (the measure depends on nothing but the text).
#include <cstdlib>

#include "shell/svg_budget.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto first = quendal::shell::check_svg_budget(bytes);
  const auto second = quendal::shell::check_svg_budget(bytes);
  if (first.ok() != second.ok()) std::abort();
  if (!first.ok() && first.error().rfind("the SVG image is refused: ", 0) != 0) std::abort();
  return 0;
}
