#pragma once
// Where web content is painted: through GL, or on the CPU. On a machine whose only GL is a
// software rasteriser (no GPU render node, or software GL forced), GL costs start-up time and
// memory in both the UI and the web process for no gain: there the toolkit is told to open no GL
// of its own and the engine to paint on the CPU. A variable the user has set always wins. No
// engine setting changes: WebGL, Web Audio and the hardware acceleration policy stay as they are.

#include <optional>
#include <string>

namespace quendal::shell {

struct PaintingFacts {
  bool gpu_render_node = false;                     // a GPU render node (renderD*) exists
  std::optional<std::string> cpu_painting_switch;   // the engine's CPU-painting variable, if set
  std::optional<std::string> toolkit_gl_switch;     // the toolkit's GL variable, if set
  std::optional<std::string> software_gl_switch;    // the GL library's software-only variable, if set
};

struct PaintingChoice {
  bool paint_on_cpu = false;     // set the engine's CPU-painting variable to "1"
  bool toolkit_gl_off = false;   // set the toolkit's GL variable to "disable"

  bool operator==(const PaintingChoice&) const = default;
};

PaintingChoice choose_painting(const PaintingFacts& facts);

}  // namespace quendal::shell
