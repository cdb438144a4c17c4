/*
 * Gathers whether a GPU render node exists and what two environment variables hold, and leaves the
 * decision to shell::paint_on_cpu. A yes sets the CPU rendering variable, but a value already
 * present is kept, even an empty one.
 */
#include "gtk/painting.hpp"

#include <glib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/painting.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kSoftwareGlVariable = "LIBGL_ALWAYS_SOFTWARE";

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// A /dev/dri that is missing or cannot be opened counts as no render node; an entry such as card0
// does not match.
bool has_gpu_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

}  // namespace

void choose_painting() {
  const shell::PaintingFacts facts{has_gpu_render_node(), variable(kCpuRenderingVariable), variable(kSoftwareGlVariable)};
  // The engine's web process inherits the variable from this process.
  if (shell::paint_on_cpu(facts)) g_setenv(kCpuRenderingVariable, "1", FALSE);
}

}  // namespace quendal::gtk
