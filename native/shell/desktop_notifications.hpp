#pragma once
// The life of a page's notifications on the desktop's notification service, as one machine for
// the program's one sender. The glue turns the page's calls, the session bus's answer, the
// service's replies and its signals into the events below, hands them to on(), and carries out
// the actions it gets back, in order; it keeps only the engine's objects of each notification
// (by the serial it gave it) and decides nothing itself.
//
// The session bus is asked for once, at the first notification; those asked meanwhile wait for
// it and go out in the order they were asked. Without a bus nothing is shown, ever: that is said
// once, and every later notification is let go at once.
//
// One notification, by its serial:
//   waiting for the bus ─bus ready→ asked ─the service's id→ shown ─clicked→ shown
//   asked ─closed by the page→ closing ─the service's id→ closed on the desktop, gone
//   shown ─closed by the page→ closed on the desktop, gone
//   shown ─closed on the desktop→ the page told, gone
// A service that fails the call, or answers no id (0 names no notification), shows nothing: the
// notification is let go; one that never answers fails the call at the bus's time-out. A click
// (the service's "default" action) raises the window first, with the activation token the
// service sent just before it, so that what the page does on the click happens in front of the
// user. A notification the engine replaces (another with the same tag) comes as the old one
// closed by the page, then the new one asked.
//
// Every step removes the notification's record before the glue acts: the page's "closed" that
// the glue's own TellPageClosed causes finds nothing, so nothing is sent back to the service.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "shell/site_permissions.hpp"

namespace quendal::shell {

// The action a notification service invokes when the notification itself is clicked.
inline constexpr std::string_view kNotificationDefaultAction = "default";

using NotificationSerial = std::uint32_t;  // the glue's, one per notification the page asked for
using NotificationId = std::uint32_t;      // the service's

// --- events: what the page, the bus and the service said -----------------------------------------

// The page asks for its notification `serial` to be shown with `words`.
struct NotificationAsked {
  NotificationSerial serial = 0;
  DesktopNotification words;
};
// The session bus is there (the glue listens to the service's signals on it).
struct NotificationBusReady {};
struct NotificationBusFailed {
  std::string reason;
};
// The service's reply to the Notify call of `serial`.
struct NotifyAnswered {
  NotificationSerial serial = 0;
  NotificationId id = 0;
};
struct NotifyFailed {
  NotificationSerial serial = 0;
  std::string reason;
};
// The service's signals.
struct ActivationTokenGiven {
  NotificationId id = 0;
  std::string token;
};
struct NotificationActionInvoked {
  NotificationId id = 0;
  std::string action;
};
struct NotificationClosedOnDesktop {
  NotificationId id = 0;
};
// The engine's "closed" of the notification: the page closed it, or the engine replaced it.
struct NotificationClosedByPage {
  NotificationSerial serial = 0;
};

using NotificationEvent = std::variant<NotificationAsked, NotificationBusReady, NotificationBusFailed, NotifyAnswered,
                                       NotifyFailed, ActivationTokenGiven, NotificationActionInvoked,
                                       NotificationClosedOnDesktop, NotificationClosedByPage>;

// --- actions: what the glue does -----------------------------------------------------------------

// Ask for the session bus; its answer comes back as NotificationBusReady or NotificationBusFailed.
struct ConnectToBus {};
// Call the service's Notify with `words` (the "default" action labelled, the desktop-entry hint).
struct SendNotify {
  NotificationSerial serial = 0;
  DesktopNotification words;
};
// Call the service's CloseNotification.
struct CloseOnDesktop {
  NotificationId id = 0;
};
// Raise the window of the notification's web view, handing the desktop `token` when there is one.
struct RaiseWindow {
  NotificationSerial serial = 0;
  std::string token;
};
// Tell the page: its notification was clicked, or closed on the desktop.
struct TellPageClicked {
  NotificationSerial serial = 0;
};
struct TellPageClosed {
  NotificationSerial serial = 0;
};
// Let go of the engine's objects of `serial` (and stop hearing its "closed").
struct ForgetNotification {
  NotificationSerial serial = 0;
};
// A line for standard error.
struct ReportNotificationLine {
  std::string line;
};

using NotificationAction = std::variant<ConnectToBus, SendNotify, CloseOnDesktop, RaiseWindow, TellPageClicked,
                                        TellPageClosed, ForgetNotification, ReportNotificationLine>;

// --- the machine ---------------------------------------------------------------------------------

class NotificationMachine {
 public:
  std::vector<NotificationAction> on(const NotificationEvent& event);

  // Where the bus and one notification are, for the tests' tables.
  enum class Bus { not_asked, connecting, ready, unavailable };
  enum class Stage { none, waiting_for_bus, asked, closing, shown };
  Bus bus() const { return bus_; }
  Stage stage_of(NotificationSerial serial) const;

 private:
  struct WaitingForBus {
    DesktopNotification words;
  };
  // Notify has gone out; the service has not said which notification it is yet.
  struct Asked {};
  // Closed by the page while asked: closed on the desktop as soon as the service says which.
  struct Closing {};
  struct Shown {
    NotificationId id = 0;
    std::string token;  // the activation token of the latest click, if the service sent one
  };
  using State = std::variant<WaitingForBus, Asked, Closing, Shown>;

  std::vector<NotificationAction> asked(const NotificationAsked& event);
  std::vector<NotificationAction> bus_ready();
  std::vector<NotificationAction> bus_failed(const NotificationBusFailed& event);
  std::vector<NotificationAction> answered(const NotifyAnswered& event);
  std::vector<NotificationAction> failed(const NotifyFailed& event);
  std::vector<NotificationAction> token_given(const ActivationTokenGiven& event);
  std::vector<NotificationAction> action_invoked(const NotificationActionInvoked& event);
  std::vector<NotificationAction> closed_on_desktop(const NotificationClosedOnDesktop& event);
  std::vector<NotificationAction> closed_by_page(const NotificationClosedByPage& event);
  // The shown notification the service calls `id`, the first asked when it reuses an id.
  std::map<NotificationSerial, State>::iterator shown_as(NotificationId id);

  Bus bus_ = Bus::not_asked;
  std::map<NotificationSerial, State> notifications_;
};

}  // namespace quendal::shell
