#include "gtk/painting.hpp"

#include <glib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/painting.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kToolkitGlVariable = "GDK_GL";
constexpr const char* kSoftwareGlVariable = "LIBGL_ALWAYS_SOFTWARE";

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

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
  const shell::PaintingFacts facts{has_gpu_render_node(), variable(kCpuPaintingVariable),
                                   variable(kToolkitGlVariable), variable(kSoftwareGlVariable)};
  const auto choice = shell::choose_painting(facts);
  // The engine's processes inherit the variables from this one.
  if (choice.paint_on_cpu) g_setenv(kCpuPaintingVariable, "1", FALSE);
  if (choice.toolkit_gl_off) g_setenv(kToolkitGlVariable, "disable", FALSE);
}

}  // namespace quendal::gtk
