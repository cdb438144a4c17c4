// Creating a window: it is on screen before its web view is made and loads, and a desktop portal
// that never answers the colour-scheme question holds the creation only for the question's
// time-out.

#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine_fixture.hpp"
#include "shell/color_scheme.hpp"

namespace quendal::engine_tests {
namespace {

using Clock = std::chrono::steady_clock;

class WindowCreationEngineTest : public EngineTest {};

// What the first map of the window "second" found: whether its web view existed already.
struct FirstMap {
  bool mapped = false;
  bool view_existed = false;
};

gboolean on_map_emitted(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  auto& seen = *static_cast<FirstMap*>(data);
  auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
  const auto parts = application().window_parts("second");
  if (!seen.mapped && parts.window && widget == GTK_WIDGET(parts.window)) {
    seen.mapped = true;
    seen.view_existed = application().webview("second") != nullptr;
  }
  return TRUE;  // stay connected
}

TEST_F(WindowCreationEngineTest, TheWindowIsMappedBeforeItsWebViewIsMadeAndLoads) {
  FirstMap seen;
  const guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
  const gulong hook = g_signal_add_emission_hook(map, 0, on_map_emitted, &seen, nullptr);
  auto options = main_window_options(kRefusedStartUrl);
  options.label = "second";
  const auto created = application().create_window(options);
  g_signal_remove_emission_hook(map, hook);
  ASSERT_TRUE(created.ok()) << created.error();

  EXPECT_TRUE(seen.mapped);
  EXPECT_FALSE(seen.view_existed) << "the web view was made before the window was mapped";
  WebKitWebView* view = application().webview("second");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(webkit_web_view_get_uri(view) ? std::string(webkit_web_view_get_uri(view)) : "", kRefusedStartUrl)
      << "the web view's first load starts once it is made";
}

// The fake portal with --silent, on the private session bus: it owns the portal's name, takes every
// read, prints "asked" and never replies. Ended by PID.
class SilentPortal {
 public:
  SilentPortal() {
    const std::string script = std::string(QUENDAL_SOURCE_DIR) + "/tests/fixtures/fake_portal.py";
    const char* argv[] = {"/usr/bin/python3", script.c_str(), "--silent", nullptr};
    started_ = g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL |
                                                                 G_SPAWN_STDERR_TO_DEV_NULL),
                                        nullptr, nullptr, &pid_, nullptr, &stdout_, nullptr, nullptr);
  }
  SilentPortal(const SilentPortal&) = delete;
  SilentPortal& operator=(const SilentPortal&) = delete;
  ~SilentPortal() {
    if (!started_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(stdout_);
    // Gone from the bus before the next test, which may expect no portal at all.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    pump_until([&] { return !name_has_owner(bus); }, std::chrono::seconds(20));
    g_object_unref(bus);
  }

  bool started() const { return started_; }

  // The next line the fake printed, or "" when none came within `timeout`.
  std::string read_line(std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    std::string line;
    char c = 0;
    while (Clock::now() < deadline) {
      pollfd readable{stdout_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (poll(&readable, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) continue;
      if (read(stdout_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }

 private:
  static bool name_has_owner(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.portal.Desktop"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned;
  }

  bool started_ = false;
  GPid pid_ = 0;
  int stdout_ = -1;
};

TEST_F(WindowCreationEngineTest, APortalThatNeverAnswersHoldsTheCreationOnlyForTheQuestionsTimeOut) {
  SilentPortal portal;
  ASSERT_TRUE(portal.started());
  ASSERT_EQ(portal.read_line(std::chrono::seconds(20)), "ready");
  const auto theme_before = application().window_state("main")->theme;

  auto options = main_window_options(kRefusedStartUrl);
  options.label = "second";
  const auto asked = Clock::now();
  const auto created = application().create_window(options);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  ASSERT_TRUE(created.ok()) << created.error();
  std::printf("window creation with a silent portal took %lld ms\n", static_cast<long long>(took.count()));

  EXPECT_EQ(portal.read_line(std::chrono::seconds(20)), "asked") << "the portal was asked";
  EXPECT_GE(took, shell::kColorSchemeQueryTimeout) << "the creation waited for the portal";
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(application().window_state("second")->theme, theme_before) << "no answer changes nothing";
  EXPECT_NE(application().webview("second"), nullptr);
}

}  // namespace
}  // namespace quendal::engine_tests
