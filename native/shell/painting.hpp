#pragma once
// Where the engine paints web content: through GL, or on the CPU. On a machine whose only GL is
// a software rasteriser (no GPU render node, or software GL forced), painting through GL costs
// start-up time and memory for no gain, so the engine is asked to paint on the CPU there; it
// still composites as before (accelerated compositing stays on). The engine's own switch, when
// the user has set it, always wins. No engine setting changes: WebGL, Web Audio and the
// hardware acceleration policy stay as they are.

#include <optional>
#include <string>

namespace quendal::shell {

struct PaintingFacts {
  bool gpu_render_node = false;                      // a GPU render node (renderD*) exists
  std::optional<std::string> cpu_rendering_switch;   // the engine's CPU-painting variable, if set
  std::optional<std::string> software_gl_switch;     // the GL library's software-only variable, if set
};

// True when the engine's CPU-painting switch should be set ("1") before the engine starts.
bool paint_on_cpu(const PaintingFacts& facts);

}  // namespace quendal::shell
