// The reveal command's D-Bus calls, made with GDBus over a private session-bus connection.
// Kept in the portable library (GIO, no GTK) so that it runs without a display.

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/gobject.hpp"
#include "base/os.hpp"
#include "opener/errors.hpp"
#include "opener/reveal.hpp"

namespace quendal::opener {
namespace {

// The D-Bus client's own text for a failure. Remote errors carry their D-Bus error name in
// front of the message ("GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: ..."), which
// names the failure precisely, so it stays.
Failure dbus_failure(const base::g_error_holder& error) {
  return Failure{error ? error.message() : "D-Bus call failed"};
}

// A connection of its own to the session bus: closed (and so never shared with other code of
// the process) when the holder goes.
class PrivateSessionBus {
 public:
  using Connection = base::g_object_ptr<GDBusConnection>;

  static Result<std::shared_ptr<PrivateSessionBus>> connect() {
    base::g_error_holder address_error;
    base::g_string_ptr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, address_error.out()));
    if (!address) return dbus_failure(address_error);
    base::g_error_holder error;
    auto connection = Connection::adopt(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    if (!connection) return dbus_failure(error);
    return std::make_shared<PrivateSessionBus>(std::move(connection));
  }

  explicit PrivateSessionBus(Connection connection) : connection_(std::move(connection)) {}
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus() { g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr); }

  GDBusConnection* get() const { return connection_.get(); }

 private:
  Connection connection_;
};

Result<void> show_items(GDBusConnection* bus, const std::vector<std::string>& paths) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& path : paths) {
    auto url = file_url(path);
    if (!url) {
      g_variant_builder_clear(&uris);
      return url.failure();
    }
    g_variant_builder_add(&uris, "s", url->c_str());
  }
  base::g_error_holder error;
  auto reply = base::g_variant_ptr::adopt(g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
  if (!reply) return dbus_failure(error);
  return {};
}

Result<void> open_directory(GDBusConnection* bus, const std::string& item) {
  // O_PATH: the portal needs only to know which file is meant, not to read it.
  const base::UniqueFd fd(::open(item.c_str(), O_PATH | O_CLOEXEC));
  if (!fd) return Failure{base::os_error_text(errno)};
  base::g_error_holder append_error;
  auto descriptors = base::g_object_ptr<GUnixFDList>::adopt(g_unix_fd_list_new());
  const int index = g_unix_fd_list_append(descriptors.get(), fd.get(), append_error.out());  // duplicates `fd`
  if (index < 0) return dbus_failure(append_error);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  base::g_error_holder error;
  auto reply = base::g_variant_ptr::adopt(g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI",
      "OpenDirectory", g_variant_new("(sha{sv})", "", index, &options), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      descriptors.get(), nullptr, nullptr, error.out()));
  if (!reply) return dbus_failure(error);
  return {};
}

}  // namespace

Result<void> reveal_items_in_dir(const std::vector<std::string>& paths) {
  auto resolved = canonical_paths(paths);
  if (!resolved) return resolved.failure();
  auto bus = PrivateSessionBus::connect();
  if (!bus) return bus.failure();
  auto shown = show_items((*bus)->get(), *resolved);
  if (shown || resolved->empty()) return shown;
  return open_directory((*bus)->get(), resolved->front());
}

}  // namespace quendal::opener
