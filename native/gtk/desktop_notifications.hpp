#pragma once
// A page's notifications on the desktop's notification service (org.freedesktop.Notifications
// on the session bus), sent here rather than by the engine. The engine's own sender uses the
// process's application name but no icon, a made-up desktop entry of its own, an English
// action label, and hands the page's text over as markup; and a click on its notification tells
// only the page, so the window stays behind. Here the notification carries the app's name and
// icon and the page's text as text, and a click raises the window it came from and tells the
// page. Every D-Bus call is asynchronous: nothing waits for the service on the main thread.
// When each notification goes out, is closed and is let go is shell::NotificationMachine's.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>

#include "base/gobject.hpp"
#include "shell/desktop_notifications.hpp"
#include "shell/site_permissions.hpp"

namespace quendal::gtk {

class DesktopNotifications {
 public:
  // The program's one sender, made on first use and kept for the process.
  static DesktopNotifications& instance();

  // Shows `notification` of the page in `view` with `words`; the notification's own "closed"
  // (the page closed it, or the engine replaced it) takes it off the desktop.
  void show(WebKitWebView* view, WebKitNotification* notification, const shell::DesktopNotification& words);

  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

 private:
  DesktopNotifications() = default;

  // The engine's objects of one notification; its life is the machine's.
  struct Page {
    base::g_object_ptr<WebKitNotification> notification;
    base::g_object_ptr<WebKitWebView> view;
  };

  void feed(const shell::NotificationEvent& event);
  void perform(const shell::NotificationAction& action);
  void send(const shell::SendNotify& notify);
  void raise_window(const shell::RaiseWindow& raise);
  void forget(shell::NotificationSerial serial);

  static void on_bus_ready(GObject* source, GAsyncResult* result, gpointer self);
  static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer serial);
  static void on_signal(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* signal, GVariant* parameters, gpointer self);
  static void on_closed(WebKitNotification* notification, gpointer self);

  shell::NotificationMachine machine_;
  base::g_object_ptr<GDBusConnection> bus_;
  shell::NotificationSerial next_serial_ = 1;
  std::map<shell::NotificationSerial, Page> pages_;
};

}  // namespace quendal::gtk
