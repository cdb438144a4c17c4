#pragma once
// A page's permission requests, as shell/site_permissions.hpp decides them: the ERP's own origin
// is asked about notifications once, in the window's bar ("notification-bar"), and the answer is
// kept; every other request is refused without a question. A page's notification goes to the
// desktop through DesktopNotifications (gtk/desktop_notifications.hpp).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "gtk/view_object.hpp"
#include "shell/site_permissions.hpp"

namespace quendal::gtk {

// The notification answers of one data directory (one web context): read from the directory
// when the context is made, kept there after every answer, and told to the engine before each
// new web process starts. Without a directory they last for the run.
class NotificationAnswers {
 public:
  explicit NotificationAnswers(std::optional<std::string> directory);
  NotificationAnswers(const NotificationAnswers&) = delete;
  NotificationAnswers& operator=(const NotificationAnswers&) = delete;

  // Tells `context`'s web processes the answers for the ERP origins added here.
  void attach(WebKitWebContext* context);
  // The ERP origin of a web view of this context: the engine is told its answer.
  void add_erp_origin(const std::string& origin) { erp_origins_.insert(origin); }

  const shell::NotificationChoices& choices() const { return choices_; }
  // Keeps the user's answer for `origin`, in the directory when there is one.
  void record(const std::string& origin, shell::NotificationChoice choice);

  static void on_initialize_notification_permissions(WebKitWebContext* context, gpointer self);

 private:
  std::optional<std::string> directory_;
  shell::NotificationChoices choices_;
  std::set<std::string> erp_origins_;
};

struct NotificationSender {
  std::string app_name;  // the program's name as the desktop shows it, "Quendal ERP"
  std::string app_id;    // the icon's and desktop entry's name
};

// The permission requests of one web view and its notification question (site_permissions.cpp).
class SitePermissions;
void free_view_object(SitePermissions* permissions);

// Decides every permission request of `view` and shows its notifications, for as long as the
// answer lives. `erp_origin` is the origin of the view's start page.
ViewObject<SitePermissions> attach_site_permissions(WebKitWebView* view, NotificationAnswers& answers,
                                                    std::string erp_origin, NotificationSender sender);

// For the engine tests only: the notification question while it is shown (transfer none), and
// how many requests of `kind` any view has refused so far ("notifications", "geolocation",
// "user-media", "clipboard", …).
GtkWidget* notification_bar_for_tests(const SitePermissions* permissions);
int refused_permissions_for_tests(std::string_view kind);

}  // namespace quendal::gtk
