#include "gtk/desktop_notifications.hpp"

#include <cstdio>
#include <string_view>

#include "gtk/guard.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The action a notification service invokes when the notification itself is clicked.
constexpr const char* kDefaultAction = "default";

}  // namespace

DesktopNotifications& DesktopNotifications::instance() {
  // Never destroyed: notifications may still be on the desktop when the process ends.
  static auto* notifications = new DesktopNotifications();
  return *notifications;
}

void DesktopNotifications::show(WebKitWebView* view, WebKitNotification* notification,
                                const shell::DesktopNotification& words) {
  if (unavailable_) return;
  const std::uint32_t serial = next_serial_++;
  auto& shown = shown_[serial];
  shown.notification = base::g_object_ptr<WebKitNotification>::retain(notification);
  shown.view = base::g_object_ptr<WebKitWebView>::retain(view);
  shown.words = words;
  g_signal_connect(notification, "closed", G_CALLBACK(on_closed), this);
  if (bus_) return send(serial);
  connect();
}

void DesktopNotifications::connect() {
  if (connecting_) return;
  connecting_ = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus_ready, this);
}

void DesktopNotifications::on_bus_ready(GObject*, GAsyncResult* result, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  guarded("the session bus for notifications", [&] {
    notifications->connecting_ = false;
    base::g_error_holder error;
    auto bus = base::g_object_ptr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
    if (!bus) {
      std::fprintf(stderr, "Quendal: notifications are not shown: no session bus: %s\n", error.message());
      notifications->unavailable_ = true;
      for (auto& [serial, shown] : notifications->shown_) {
        g_signal_handlers_disconnect_by_data(shown.notification.get(), notifications);
      }
      notifications->shown_.clear();
      return;
    }
    notifications->bus_ = std::move(bus);
    g_dbus_connection_signal_subscribe(notifications->bus_.get(), kService, kInterface, nullptr, kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_signal, notifications, nullptr);
    std::vector<std::uint32_t> waiting;
    for (const auto& [serial, shown] : notifications->shown_) {
      if (!shown.sent) waiting.push_back(serial);
    }
    for (const auto serial : waiting) notifications->send(serial);
  });
}

void DesktopNotifications::send(std::uint32_t serial) {
  auto& shown = shown_.at(serial);
  if (shown.closed) return forget(serial);  // closed by the page before the bus was there
  shown.sent = true;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", shown.words.default_action_label.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(shown.words.desktop_entry.c_str()));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", shown.words.app_name.c_str(), 0u,
                                       shown.words.app_icon.c_str(), shown.words.summary.c_str(),
                                       shown.words.body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_reply, GUINT_TO_POINTER(serial));
}

void DesktopNotifications::on_notify_reply(GObject* source, GAsyncResult* result, gpointer serial_data) {
  guarded("a notification shown", [&] {
    auto& notifications = instance();
    const auto serial = static_cast<std::uint32_t>(GPOINTER_TO_UINT(serial_data));
    base::g_error_holder error;
    const auto reply =
        base::g_variant_ptr::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    const auto found = notifications.shown_.find(serial);
    if (found == notifications.shown_.end()) return;
    if (!reply) {
      std::fprintf(stderr, "Quendal: a notification was not shown: %s\n", error.message());
      return notifications.forget(serial);
    }
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    found->second.id = id;
    if (found->second.closed) {
      notifications.close_on_desktop(id);
      notifications.forget(serial);
    }
  });
}

void DesktopNotifications::close_on_desktop(std::uint32_t id) {
  if (!bus_ || id == 0) return;
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

DesktopNotifications::Shown* DesktopNotifications::by_id(std::uint32_t id) {
  if (id == 0) return nullptr;
  for (auto& [serial, shown] : shown_) {
    if (shown.id == id) return &shown;
  }
  return nullptr;
}

void DesktopNotifications::forget(std::uint32_t serial) {
  const auto found = shown_.find(serial);
  if (found == shown_.end()) return;
  g_signal_handlers_disconnect_by_data(found->second.notification.get(), this);
  shown_.erase(found);
}

void DesktopNotifications::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                     GVariant* parameters, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  guarded("a notification's answer", [&] {
    const std::string_view name(signal);
    if (name == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const char* token = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &token);
      if (auto* shown = notifications->by_id(id)) shown->token = token;
    } else if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const char* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      auto* shown = notifications->by_id(id);
      if (!shown || std::string_view(action) != kDefaultAction) return;
      // The window first, so that what the page does on the click happens in front of the user.
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(shown->view.get()));
      if (GTK_IS_WINDOW(top) && !gtk_widget_in_destruction(top)) {
        // The service's activation token lets the desktop raise the window for the user's click.
        if (!shown->token.empty()) gtk_window_set_startup_id(GTK_WINDOW(top), shown->token.c_str());
        gtk_window_present(GTK_WINDOW(top));
      }
      webkit_notification_clicked(shown->notification.get());
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      for (auto& [serial, shown] : notifications->shown_) {
        if (shown.id != id || id == 0) continue;
        // The page hears that it closed; our own handler is gone first, so nothing is sent back.
        const auto notification = shown.notification;
        notifications->forget(serial);
        webkit_notification_close(notification.get());
        break;
      }
    }
  });
}

void DesktopNotifications::on_closed(WebKitNotification* notification, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  guarded("a notification closed by its page", [&] {
    for (auto& [serial, shown] : notifications->shown_) {
      if (shown.notification.get() != notification) continue;
      if (shown.id != 0) {
        notifications->close_on_desktop(shown.id);
        notifications->forget(serial);
      } else {
        shown.closed = true;  // closed as soon as the service says which it is
      }
      return;
    }
  });
}

}  // namespace quendal::gtk
