#include "shell/painting.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace quendal::shell {
namespace {

// The GL library reads its switch as a boolean: "1", "true", "y" or "yes" in any case.
bool switch_on(const std::string& value) {
  std::string lowered(value);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  constexpr std::array<std::string_view, 4> on{"1", "true", "y", "yes"};
  return std::find(on.begin(), on.end(), lowered) != on.end();
}

}  // namespace

bool paint_on_cpu(const PaintingFacts& facts) {
  if (facts.cpu_rendering_switch) return false;  // the user chose; leave it
  const bool software_gl_forced = facts.software_gl_switch && switch_on(*facts.software_gl_switch);
  return !facts.gpu_render_node || software_gl_forced;
}

}  // namespace quendal::shell
