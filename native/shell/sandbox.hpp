#pragma once
// Whether the engine's web-content sandbox can run, and what the client does when it cannot.
//
// The engine confines its web processes with bubblewrap and a filtering D-Bus proxy. When
// bubblewrap is missing, the engine's spawn aborts the whole process; when the kernel refuses the
// namespaces, the web process dies before its first page, or (inside some containers) the engine
// quietly runs it unconfined. So the client asks bubblewrap itself first, the way the engine's own
// container check does, and decides here: confined, refused with one fatal line, or unconfined with
// one warning line when the operator has set the engine's own switch that turns the sandbox off.

#include <optional>
#include <string>
#include <string_view>

namespace quendal::shell {

// The programs the engine runs its sandbox with (the paths it was built with on Debian).
inline constexpr std::string_view kBubblewrapPath = "/usr/bin/bwrap";
inline constexpr std::string_view kDbusProxyPath = "/usr/bin/xdg-dbus-proxy";
// The engine's own switch: set to anything but "0", the engine runs web content unconfined.
inline constexpr std::string_view kSandboxOffVariable = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

struct SandboxProbe {
  bool works = false;
  std::string problem;  // why not, when !works: one short clause
};

enum class SandboxAction { Confine, RefuseToStart, RunUnconfined };

struct SandboxDecision {
  SandboxAction action = SandboxAction::Confine;
  std::string message;  // the one fatal or warning line; empty when confined
};

// True when the engine reads `value` of kSandboxOffVariable as "sandbox off".
bool sandbox_switched_off(const char* value);

// Runs bubblewrap with the namespaces the web process gets, and checks that the D-Bus proxy is
// there; blocking, a few milliseconds.
SandboxProbe probe_sandbox();

// `switched_off` wins over the probe: the engine honours its switch whatever the client decides,
// so the client says so once instead of refusing; the probe is then not needed.
SandboxDecision decide_sandbox(bool switched_off, const std::optional<SandboxProbe>& probe);

}  // namespace quendal::shell
