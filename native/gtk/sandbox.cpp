#include "gtk/sandbox.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "base/fatal.hpp"
#include "base/task_runtime.hpp"
#include "shell/sandbox.hpp"

namespace quendal::gtk {
namespace {

std::shared_future<shell::SandboxDecision>& pending_decision() {
  static std::shared_future<shell::SandboxDecision> decision;
  return decision;
}

}  // namespace

void start_sandbox_check() {
  static std::once_flag started;
  std::call_once(started, [] {
    const bool off = shell::sandbox_switched_off(std::getenv(std::string(shell::kSandboxOffVariable).c_str()));
    auto decided = std::make_shared<std::promise<shell::SandboxDecision>>();
    pending_decision() = decided->get_future().share();
    // The probe starts bubblewrap once (a few to tens of milliseconds); it runs beside the
    // toolkit's start-up instead of in front of the first web view.
    base::spawn_task([off, decided] {
      decided->set_value(shell::decide_sandbox(off, off ? std::nullopt : std::optional(shell::probe_sandbox())));
    });
  });
}

bool web_content_confined() {
  start_sandbox_check();
  static std::atomic<bool> warned = false;
  const auto& decided = pending_decision().get();
  switch (decided.action) {
    case shell::SandboxAction::RefuseToStart:
      base::fatal(decided.message);
    case shell::SandboxAction::RunUnconfined:
      if (!warned.exchange(true)) std::fprintf(stderr, "%s\n", decided.message.c_str());
      return false;
    case shell::SandboxAction::Confine:
      break;
  }
  return true;
}

void confine_web_content(WebKitWebContext* context) {
  if (!web_content_confined()) return;
  // The web process needs no path beyond what the engine itself binds (system libraries, fonts,
  // the display and sound sockets): pages, cookies, uploads and downloads go through the UI and
  // network processes, which stay outside the sandbox.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace quendal::gtk
