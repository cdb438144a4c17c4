/*
 * Pins the two pure steps that decide how web content is confined: the off switch's text is read
 * as a bool, then that bool and an optional probe result become an action with its message. The
 * probes are built by hand, so nothing is launched and the outcome does not depend on what the
 * machine has installed. Two messages are compared in full, so rewording one means changing it
 * here too.
 */
#include "shell/sandbox.hpp"

#include <gtest/gtest.h>

namespace quendal::shell {
namespace {

TEST(Sandbox, TheEnginesSwitchIsOffForAnyValueButZero) {
  const struct {
    // The null pointer stands for an unset variable. Of these values only it and the exact text
    // "0" keep the sandbox on; "00" and "0 " already switch it off.
    const char* value;
    bool off;
  } cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"", true}, {"yes", true}, {"00", true}, {"0 ", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(sandbox_switched_off(c.value), c.off) << (c.value ? c.value : "(unset)");
  }
}

TEST(Sandbox, DecidesBetweenConfinedRefusedAndAnnouncedUnconfined) {
  const SandboxProbe works{true, {}};
  const SandboxProbe missing{false, "/usr/bin/bwrap (package bubblewrap) is missing"};
  const struct {
    const char* name;
    bool off;
    std::optional<SandboxProbe> probe;
    SandboxAction action;
  } cases[] = {
      {"works", false, works, SandboxAction::Confine},
      {"cannot start", false, missing, SandboxAction::RefuseToStart},
      {"never probed", false, std::nullopt, SandboxAction::RefuseToStart},
      {"switched off", true, std::nullopt, SandboxAction::RunUnconfined},
      {"switched off, would work", true, works, SandboxAction::RunUnconfined},
      {"switched off, cannot start", true, missing, SandboxAction::RunUnconfined},
  };
  for (const auto& c : cases) {
    // An absent probe counts as a failed one, unless the switch is set, which wins over any probe
    // result.
    const auto decided = decide_sandbox(c.off, c.probe);
    EXPECT_EQ(decided.action, c.action) << c.name;
    // Confine is the one action without a message; the other two must explain themselves in a
    // single line.
    EXPECT_EQ(decided.message.empty(), c.action == SandboxAction::Confine) << c.name;
    EXPECT_EQ(decided.message.find('\n'), std::string::npos) << c.name;
  }
}

TEST(Sandbox, TheFatalLineNamesTheProblemAndTheWayOut) {
  const auto refused = decide_sandbox(false, SandboxProbe{false, "bubblewrap cannot make its namespaces: denied"});
  EXPECT_EQ(refused.message,
            "Quendal: the web-content sandbox cannot start (bubblewrap cannot make its namespaces: denied); refusing "
            "to show the ERP unconfined. Install bubblewrap and xdg-dbus-proxy and allow user namespaces, or set "
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 to run without it");
  EXPECT_EQ(decide_sandbox(true, std::nullopt).message,
            "Quendal: warning: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set: web content runs outside the sandbox, "
            "with all of this user's rights");
}

}  // namespace
}  // namespace quendal::shell
