#include "gtk/sandbox.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/fatal.hpp"
#include "shell/sandbox.hpp"

namespace quendal::gtk {
namespace {

const shell::SandboxDecision& decision() {
  static const shell::SandboxDecision decided = [] {
    const bool off = shell::sandbox_switched_off(std::getenv(std::string(shell::kSandboxOffVariable).c_str()));
    return shell::decide_sandbox(off, off ? std::nullopt : std::optional(shell::probe_sandbox()));
  }();
  return decided;
}

}  // namespace

void confine_web_content(WebKitWebContext* context) {
  static bool warned = false;
  const auto& decided = decision();
  switch (decided.action) {
    case shell::SandboxAction::RefuseToStart:
      base::fatal(decided.message);
    case shell::SandboxAction::RunUnconfined:
      if (!warned) std::fprintf(stderr, "%s\n", decided.message.c_str());
      warned = true;
      return;
    case shell::SandboxAction::Confine:
      break;
  }
  // The web process needs no path beyond what the engine itself binds (system libraries, fonts,
  // the display and sound sockets): pages, cookies and downloads go through the UI and network
  // processes, which stay outside the sandbox.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace quendal::gtk
