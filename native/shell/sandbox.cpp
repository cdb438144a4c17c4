/*
 * Finds out whether web content can be confined and turns the answer into a decision with its
 * message. probe_sandbox checks that both helper programs can be executed, then runs bubblewrap
 * once for real; decide_sandbox weighs that result against the user's switch.
 */
#include "shell/sandbox.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstring>

#include "base/gobject.hpp"

namespace quendal::shell {

// An unset variable or exactly "0" keeps the sandbox; other words switch it off, even "no" or
// "false".
bool sandbox_switched_off(const char* value) { return value != nullptr && std::strcmp(value, "0") != 0; }

SandboxProbe probe_sandbox() {
  const std::string bwrap(kBubblewrapPath);
  if (access(bwrap.c_str(), X_OK) != 0) return {false, bwrap + " (package bubblewrap) is missing"};
  const std::string proxy(kDbusProxyPath);
  if (access(proxy.c_str(), X_OK) != 0) return {false, proxy + " (package xdg-dbus-proxy) is missing"};

  // Every namespace bubblewrap knows, over a read-only view of the system: what the engine asks
  // of it for a web process, at most.
  const char* argv[] = {bwrap.c_str(), "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev",
                        "--unshare-all", "--die-with-parent", "true", nullptr};
  // The trial run inherits no variables, so the user's environment cannot sway its result.
  const char* no_environment[] = {nullptr};
  g_autofree gchar* error_output = nullptr;
  gint status = 0;
  base::g_error_holder error;
  // Blocks until the child ends. Success here means only that bubblewrap started; its exit status,
  // checked below, tells whether the namespaces were made.
  const bool spawned = g_spawn_sync(nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(no_environment),
                                    G_SPAWN_STDOUT_TO_DEV_NULL,
                                    nullptr, nullptr, nullptr, &error_output, &status, error.out());
  std::string output = error_output ? error_output : "";
  if (!spawned) return {false, bwrap + " cannot be started: " + error.message()};
  if (!g_spawn_check_wait_status(status, nullptr)) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // Only the first line goes into the message: "a\nb\n" is trimmed to "a\nb" and then cut to
    // "a".
    if (auto newline = output.find('\n'); newline != std::string::npos) output.resize(newline);
    return {false, "bubblewrap cannot make its namespaces" + (output.empty() ? std::string() : ": " + output)};
  }
  return {true, {}};
}

SandboxDecision decide_sandbox(bool switched_off, const std::optional<SandboxProbe>& probe) {
  const std::string variable(kSandboxOffVariable);
  // The switch wins over any probe result, so the probe may be left out when it is set.
  if (switched_off) {
    return {SandboxAction::RunUnconfined,
            "Quendal: warning: " + variable + " is set: web content runs outside the sandbox, with all of this user's rights"};
  }
  // A probe that was never made is treated like a failed one: the program refuses to start.
  if (probe && probe->works) return {SandboxAction::Confine, {}};
  const std::string problem = probe ? probe->problem : "it was not checked";
  return {SandboxAction::RefuseToStart,
          "Quendal: the web-content sandbox cannot start (" + problem + "); refusing to show the ERP unconfined. "
          "Install bubblewrap and xdg-dbus-proxy and allow user namespaces, or set " + variable +
              "=1 to run without it"};
}

}  // namespace quendal::shell
