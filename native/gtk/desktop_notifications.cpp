/*
 * Carries web page notifications to the session bus and brings the service's answers back. show()
 * files the engine's objects in pages_ under a fresh serial, and from then on each happening (the
 * bus opening, a reply, a signal, a close by the page) becomes an event for feed(), which performs
 * the actions the state machine returns. The serial is this program's own key; the id that the
 * service assigns arrives with the reply to Notify and is what the service's signals carry. The
 * callbacks hold plain pointers to the single instance, which works because it is never destroyed.
 */
#include "gtk/desktop_notifications.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/overloaded.hpp"
#include "gtk/guard.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

DesktopNotifications& DesktopNotifications::instance() {
  // Never destroyed: notifications may still be on the desktop when the process ends.
  static auto* notifications = new DesktopNotifications();
  return *notifications;
}

void DesktopNotifications::show(WebKitWebView* view, WebKitNotification* notification,
                                const shell::DesktopNotification& words) {
  const shell::NotificationSerial serial = next_serial_++;
  // Filed before the event is fed: the actions look the serial up with pages_.at(), which throws
  // when the entry is missing. The two references keep the objects alive until forget().
  pages_[serial] = {base::g_object_ptr<WebKitNotification>::retain(notification),
                    base::g_object_ptr<WebKitWebView>::retain(view)};
  // Connected with this as its data, which is how forget() finds the handler again.
  g_signal_connect(notification, "closed", G_CALLBACK(on_closed), this);
  feed(shell::NotificationAsked{serial, words});
}

void DesktopNotifications::feed(const shell::NotificationEvent& event) {
  // Performing an action can raise another event before the loop ends, as when closing the page's
  // notification emits "closed"; the nested event's actions then run before the remaining ones
  // here.
  for (const auto& action : machine_.on(event)) perform(action);
}

void DesktopNotifications::perform(const shell::NotificationAction& action) {
  std::visit(base::overloaded{
                 [this](const shell::ConnectToBus&) { g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus_ready, this); },
                 [this](const shell::SendNotify& a) { send(a); },
                 [this](const shell::CloseOnDesktop& a) {
                   // Takes the service's id, not the serial. With no callback, the reply and any
                   // error are dropped.
                   g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "CloseNotification",
                                          g_variant_new("(u)", a.id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                          nullptr, nullptr);
                 },
                 [this](const shell::RaiseWindow& a) { raise_window(a); },
                 [this](const shell::TellPageClicked& a) {
                   webkit_notification_clicked(pages_.at(a.serial).notification.get());
                 },
                 [this](const shell::TellPageClosed& a) {
                   // The page's "closed" this causes finds the machine done with the notification.
                   const auto notification = pages_.at(a.serial).notification;
                   // The local copy holds the object during the call, even if a nested event
                   // erases its entry in pages_.
                   webkit_notification_close(notification.get());
                 },
                 [this](const shell::ForgetNotification& a) { forget(a.serial); },
                 [](const shell::ReportNotificationLine& a) { std::fputs(a.line.c_str(), stderr); },
             },
             action);
}

void DesktopNotifications::on_bus_ready(GObject*, GAsyncResult* result, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  guarded("the session bus for notifications", [&] {
    base::g_error_holder error;
    auto bus = base::g_object_ptr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
    if (!bus) return notifications->feed(shell::NotificationBusFailed{error.message()});
    notifications->bus_ = std::move(bus);
    // Subscribed before the machine hears that the bus is ready, so the answers to whatever it
    // sends next are already listened for. The null member name lets all of the interface's
    // signals through to on_signal, which sorts them by name.
    g_dbus_connection_signal_subscribe(notifications->bus_.get(), kService, kInterface, nullptr, kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_signal, notifications, nullptr);
    notifications->feed(shell::NotificationBusReady{});
  });
}

void DesktopNotifications::send(const shell::SendNotify& notify) {
  const auto& words = notify.words;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions are a flat list of pairs, the key and then its label, so these two strings describe
  // one action. The key comes back in ActionInvoked.
  g_variant_builder_add(&actions, "s", std::string(shell::kNotificationDefaultAction).c_str());
  g_variant_builder_add(&actions, "s", words.default_action_label.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(words.desktop_entry.c_str()));
  // The 0 asks for a new notification rather than replacing one, and -1 leaves the expiry to the
  // service. g_variant_new consumes both builders, so they need no clearing.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", words.app_name.c_str(), 0u, words.app_icon.c_str(),
                                       words.summary.c_str(), words.body.c_str(), &actions, &hints, -1);
  // The serial travels inside the user data pointer, so nothing is allocated and nothing dangles
  // if the entry is erased before the reply. A reply of a type other than (u) is reported as an
  // error.
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_reply, GUINT_TO_POINTER(notify.serial));
}

void DesktopNotifications::on_notify_reply(GObject* source, GAsyncResult* result, gpointer serial_data) {
  guarded("a notification shown", [&] {
    const auto serial = static_cast<shell::NotificationSerial>(GPOINTER_TO_UINT(serial_data));
    base::g_error_holder error;
    const auto reply =
        base::g_variant_ptr::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (!reply) return instance().feed(shell::NotifyFailed{serial, error.message()});
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    // Pairs the two numbers: if serial 3 is answered with id 41, later signals name only 41.
    instance().feed(shell::NotifyAnswered{serial, id});
  });
}

void DesktopNotifications::raise_window(const shell::RaiseWindow& raise) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(pages_.at(raise.serial).view.get()));
  // The held reference can outlast the window; a view without a parent is its own toplevel and
  // fails the window check.
  if (!GTK_IS_WINDOW(top) || gtk_widget_in_destruction(top)) return;  // the view's window is gone
  // The service's activation token lets the desktop raise the window for the user's click.
  if (!raise.token.empty()) gtk_window_set_startup_id(GTK_WINDOW(top), raise.token.c_str());
  gtk_window_present(GTK_WINDOW(top));
}

void DesktopNotifications::forget(shell::NotificationSerial serial) {
  const auto found = pages_.find(serial);
  if (found == pages_.end()) return;
  // Disconnected before our reference goes, since the engine may still hold the notification and
  // emit "closed" later.
  g_signal_handlers_disconnect_by_data(found->second.notification.get(), this);
  pages_.erase(found);
}

void DesktopNotifications::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                     GVariant* parameters, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  guarded("a notification's answer", [&] {
    const std::string_view name(signal);
    guint32 id = 0;
    // The type is checked before unpacking, because g_variant_get requires a matching format; a
    // signal of another shape is ignored. The &s strings are borrowed from parameters. Ids are not
    // filtered here: the machine is given each one that arrives.
    if (name == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      const char* token = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &token);
      notifications->feed(shell::ActivationTokenGiven{id, token});
    } else if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      const char* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      notifications->feed(shell::NotificationActionInvoked{id, action});
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      // The reason is not passed on, so an expired notification and a dismissed one give the same
      // event.
      notifications->feed(shell::NotificationClosedOnDesktop{id});
    }
  });
}

void DesktopNotifications::on_closed(WebKitNotification* notification, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  guarded("a notification closed by its page", [&] {
    const auto& pages = notifications->pages_;
    // The signal brings only the object while the map is keyed by serial, hence the search by
    // pointer. The feed may erase the entry, so found must not be used after it.
    const auto found = std::find_if(pages.begin(), pages.end(),
                                    [&](const auto& entry) { return entry.second.notification.get() == notification; });
    if (found != pages.end()) notifications->feed(shell::NotificationClosedByPage{found->first});
  });
}

}  // namespace quendal::gtk
