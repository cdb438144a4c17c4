#include "gtk/portal.hpp"

#include <dbus/dbus.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "gtk/main_thread.hpp"
#include "shell/color_scheme.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

struct ConnectionCloser {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A private connection, so that closing it never disturbs another user of the session bus.
Connection connect_session_bus() {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  dbus_error_free(&error);
  if (!connection) return nullptr;
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  return Connection(connection);
}

// The real portal's Read wraps the value in two variants, ReadOne and the signal in one.
std::optional<std::uint32_t> read_uint32_through_variants(DBusMessageIter* iter) {
  for (int depth = 0; depth < 4; ++depth) {
    const int type = dbus_message_iter_get_arg_type(iter);
    if (type == DBUS_TYPE_UINT32) {
      dbus_uint32_t value = 0;
      dbus_message_iter_get_basic(iter, &value);
      return value;
    }
    if (type != DBUS_TYPE_VARIANT) return std::nullopt;
    DBusMessageIter inner;
    dbus_message_iter_recurse(iter, &inner);
    *iter = inner;
  }
  return std::nullopt;
}

bool subscribe_to_changes(DBusConnection* connection) {
  DBusError error;
  dbus_error_init(&error);
  dbus_bus_add_match(connection,
                     "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged',"
                     "arg0='org.freedesktop.appearance',arg1='color-scheme'",
                     &error);
  const bool subscribed = !dbus_error_is_set(&error);
  dbus_error_free(&error);
  return subscribed;
}

// Ready once the watcher has subscribed (or failed to); empty while no watch was started.
std::mutex subscription_lock;
std::shared_future<void> subscription_attempt;

// Whether the watcher has subscribed (or failed to) by `deadline`; true while no watch was started.
bool wait_for_subscription(std::chrono::steady_clock::time_point deadline) {
  std::shared_future<void> attempt;
  {
    const std::lock_guard lock(subscription_lock);
    attempt = subscription_attempt;
  }
  return !attempt.valid() || attempt.wait_until(deadline) == std::future_status::ready;
}

// The question itself, on the asking thread of ask_portal_color_scheme: each step that can block
// ends by `deadline` or is no longer waited for.
std::optional<std::uint32_t> read_color_scheme(std::chrono::steady_clock::time_point deadline) {
  // Read after the subscription, as when both ran on one thread: a change after the Read
  // arrives as a signal.
  if (!wait_for_subscription(deadline)) return std::nullopt;
  auto connection = connect_session_bus();
  if (!connection) return std::nullopt;
  Message call(dbus_message_new_method_call(kPortalService, kPortalPath, kSettingsInterface, "Read"));
  if (!call) return std::nullopt;
  const char* ns = kNamespace;
  const char* key = kKey;
  dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  Message reply(dbus_connection_send_with_reply_and_block(connection.get(), call.get(),
                                                          base::milliseconds_until(deadline), &error));
  dbus_error_free(&error);
  if (!reply) return std::nullopt;
  DBusMessageIter iter;
  if (!dbus_message_iter_init(reply.get(), &iter)) return std::nullopt;
  return read_uint32_through_variants(&iter);
}

}  // namespace

base::BoundedAnswer<std::uint32_t> ask_portal_color_scheme() {
  return {std::chrono::steady_clock::now() + shell::kColorSchemeQueryTimeout, read_color_scheme};
}

void watch_portal_color_scheme(std::function<void(std::uint32_t)> changed) {
  auto attempted = std::make_shared<std::promise<void>>();
  {
    const std::lock_guard lock(subscription_lock);
    subscription_attempt = attempted->get_future().share();
  }
  // The watcher lives as long as the process: it connects and subscribes off the main thread
  // (the loop's start does not wait for the bus), then blocks on the bus and posts each change.
  std::thread([attempted = std::move(attempted), changed = std::move(changed)]() mutable {
    auto connection = connect_session_bus();
    const bool subscribed = connection && subscribe_to_changes(connection.get());
    attempted->set_value();
    if (!subscribed) return;
    while (dbus_connection_read_write(connection.get(), -1)) {
      while (DBusMessage* raw = dbus_connection_pop_message(connection.get())) {
        Message message(raw);
        if (!dbus_message_is_signal(message.get(), kSettingsInterface, "SettingChanged")) continue;
        DBusMessageIter iter;
        if (!dbus_message_iter_init(message.get(), &iter)) continue;
        dbus_message_iter_next(&iter);  // namespace
        dbus_message_iter_next(&iter);  // key
        if (auto value = read_uint32_through_variants(&iter)) {
          post_to_main([changed, scheme = *value] { changed(scheme); });
        }
      }
    }
  }).detach();
}

}  // namespace quendal::gtk
