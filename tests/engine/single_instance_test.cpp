// With a GTK application id in use (the configuration's flag is off in this program, but the
// path must work), a second instance hands over to the first and exits 0 at once.

#include <gio/gio.h>

#include <thread>

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

constexpr const char* kTestId = "com.quendal.erp.singleinstance";

bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

// Runs in the death-test child: starts the first instance (which quits once activated), waits
// until it owns the id, then builds the application with the id.
void start_second_instance() {
  const std::string script = std::string(QUENDAL_SOURCE_DIR) + "/tests/fixtures/first_instance.py";
  const char* argv[] = {"/usr/bin/python3", script.c_str(), kTestId, nullptr};
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr)) {
    std::exit(3);
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  for (int i = 0; i < 200 && !name_has_owner(bus, kTestId); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!name_has_owner(bus, kTestId)) std::exit(4);
  shell::ShellConfig config;
  config.identifier = kTestId;
  config.gtk_application_id = true;
  gtk::Application second(std::move(config), gtk::AppParts{}, bridge::CommandAuthority{},
                            [](std::string_view) { return nullptr; });
  std::exit(5);  // not reached when the second instance leaves as it should
}

TEST(SingleInstance, ASecondInstanceWithTheIdExitsAtOnceWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_second_instance(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quendal::engine_tests
