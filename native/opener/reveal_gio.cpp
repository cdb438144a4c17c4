// The reveal command's D-Bus calls, made with GDBus over a private session-bus connection.
// Kept in the portable library (GIO, no GTK) so that it runs without a display.

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "opener/errors.hpp"
#include "opener/reveal.hpp"

namespace quendal::opener {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct StringFree {
  void operator()(gchar* text) const { g_free(text); }
};
using StringPtr = std::unique_ptr<gchar, StringFree>;

// The D-Bus client's own text for a failure. Remote errors carry their D-Bus error name in
// front of the message ("GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: ..."), which
// names the failure precisely, so it stays.
Failure dbus_failure(const ErrorPtr& error) { return Failure{error ? error->message : "D-Bus call failed"}; }

// A connection of its own to the session bus: closed (and so never shared with other code of
// the process) when the holder goes.
class PrivateSessionBus {
 public:
  static Result<std::shared_ptr<PrivateSessionBus>> connect() {
    GError* raw = nullptr;
    StringPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    if (!address) return dbus_failure(error);
    raw = nullptr;
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    error.reset(raw);
    if (!connection) return dbus_failure(error);
    return std::make_shared<PrivateSessionBus>(std::move(connection));
  }

  explicit PrivateSessionBus(GObjectPtr<GDBusConnection> connection) : connection_(std::move(connection)) {}
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus() { g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr); }

  GDBusConnection* get() const { return connection_.get(); }

 private:
  GObjectPtr<GDBusConnection> connection_;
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
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1", "ShowItems",
                                               g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                               -1, nullptr, &raw));
  ErrorPtr error(raw);
  if (!reply) return dbus_failure(error);
  return {};
}

Result<void> open_directory(GDBusConnection* bus, const std::string& item) {
  // O_PATH: the portal needs only to know which file is meant, not to read it.
  const int fd = ::open(item.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return Failure{errors::os_error(errno)};
  GError* raw = nullptr;
  GObjectPtr<GUnixFDList> descriptors(g_unix_fd_list_new());
  const int index = g_unix_fd_list_append(descriptors.get(), fd, &raw);  // duplicates `fd`
  ::close(fd);
  ErrorPtr error(raw);
  if (index < 0) return dbus_failure(error);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI",
      "OpenDirectory", g_variant_new("(sha{sv})", "", index, &options), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      descriptors.get(), nullptr, nullptr, &raw));
  error.reset(raw);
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
