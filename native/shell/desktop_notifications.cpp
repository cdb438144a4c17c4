#include "shell/desktop_notifications.hpp"

#include <utility>

#include "base/overloaded.hpp"

namespace quendal::shell {
namespace {

using base::overloaded;
using Actions = std::vector<NotificationAction>;

std::string no_bus_line(std::string_view reason) {
  return "Quendal: notifications are not shown: no session bus: " + std::string(reason) + "\n";
}

std::string not_shown_line(std::string_view reason) {
  return "Quendal: a notification was not shown: " + std::string(reason) + "\n";
}

}  // namespace

std::vector<NotificationAction> NotificationMachine::on(const NotificationEvent& event) {
  return std::visit(overloaded{
                        [this](const NotificationAsked& e) { return asked(e); },
                        [this](const NotificationBusReady&) { return bus_ready(); },
                        [this](const NotificationBusFailed& e) { return bus_failed(e); },
                        [this](const NotifyAnswered& e) { return answered(e); },
                        [this](const NotifyFailed& e) { return failed(e); },
                        [this](const ActivationTokenGiven& e) { return token_given(e); },
                        [this](const NotificationActionInvoked& e) { return action_invoked(e); },
                        [this](const NotificationClosedOnDesktop& e) { return closed_on_desktop(e); },
                        [this](const NotificationClosedByPage& e) { return closed_by_page(e); },
                    },
                    event);
}

NotificationMachine::Stage NotificationMachine::stage_of(NotificationSerial serial) const {
  const auto found = notifications_.find(serial);
  if (found == notifications_.end()) return Stage::none;
  return std::visit(overloaded{
                        [](const WaitingForBus&) { return Stage::waiting_for_bus; },
                        [](const Asked&) { return Stage::asked; },
                        [](const Closing&) { return Stage::closing; },
                        [](const Shown&) { return Stage::shown; },
                    },
                    found->second);
}

std::map<NotificationSerial, NotificationMachine::State>::iterator NotificationMachine::shown_as(NotificationId id) {
  for (auto it = notifications_.begin(); it != notifications_.end(); ++it) {
    const auto* shown = std::get_if<Shown>(&it->second);
    if (shown && shown->id == id) return it;
  }
  return notifications_.end();
}

Actions NotificationMachine::asked(const NotificationAsked& event) {
  switch (bus_) {
    case Bus::unavailable:
      return {ForgetNotification{event.serial}};
    case Bus::ready:
      notifications_[event.serial] = Asked{};
      return {SendNotify{event.serial, event.words}};
    case Bus::not_asked:
      bus_ = Bus::connecting;
      notifications_[event.serial] = WaitingForBus{event.words};
      return {ConnectToBus{}};
    case Bus::connecting:
      notifications_[event.serial] = WaitingForBus{event.words};
      return {};
  }
  return {};
}

Actions NotificationMachine::bus_ready() {
  if (bus_ != Bus::connecting) return {};
  bus_ = Bus::ready;
  Actions actions;
  for (auto& [serial, state] : notifications_) {
    auto* waiting = std::get_if<WaitingForBus>(&state);
    if (!waiting) continue;
    actions.emplace_back(SendNotify{serial, std::move(waiting->words)});
    state = Asked{};
  }
  return actions;
}

Actions NotificationMachine::bus_failed(const NotificationBusFailed& event) {
  if (bus_ != Bus::connecting) return {};
  bus_ = Bus::unavailable;
  Actions actions{ReportNotificationLine{no_bus_line(event.reason)}};
  for (const auto& [serial, state] : notifications_) actions.emplace_back(ForgetNotification{serial});
  notifications_.clear();
  return actions;
}

Actions NotificationMachine::answered(const NotifyAnswered& event) {
  const auto found = notifications_.find(event.serial);
  if (found == notifications_.end()) return {};
  enum class Next { stay, show, gone } next = Next::stay;
  auto actions = std::visit(overloaded{
                                // Not sent yet, or answered already: no reply of ours.
                                [&](const WaitingForBus&) -> Actions { return {}; },
                                [&](const Shown&) -> Actions { return {}; },
                                [&](const Asked&) -> Actions {
                                  if (event.id != 0) {
                                    next = Next::show;
                                    return {};
                                  }
                                  next = Next::gone;
                                  return {ForgetNotification{event.serial}};
                                },
                                [&](const Closing&) -> Actions {
                                  next = Next::gone;
                                  if (event.id == 0) return {ForgetNotification{event.serial}};
                                  return {CloseOnDesktop{event.id}, ForgetNotification{event.serial}};
                                },
                            },
                            found->second);
  if (next == Next::show) found->second = Shown{event.id, {}};
  if (next == Next::gone) notifications_.erase(found);
  return actions;
}

Actions NotificationMachine::failed(const NotifyFailed& event) {
  const auto found = notifications_.find(event.serial);
  if (found == notifications_.end()) return {};
  notifications_.erase(found);
  return {ReportNotificationLine{not_shown_line(event.reason)}, ForgetNotification{event.serial}};
}

Actions NotificationMachine::token_given(const ActivationTokenGiven& event) {
  const auto found = shown_as(event.id);
  if (found != notifications_.end()) std::get<Shown>(found->second).token = event.token;
  return {};
}

Actions NotificationMachine::action_invoked(const NotificationActionInvoked& event) {
  if (event.action != kNotificationDefaultAction) return {};
  const auto found = shown_as(event.id);
  if (found == notifications_.end()) return {};
  return {RaiseWindow{found->first, std::get<Shown>(found->second).token}, TellPageClicked{found->first}};
}

Actions NotificationMachine::closed_on_desktop(const NotificationClosedOnDesktop& event) {
  const auto found = shown_as(event.id);
  if (found == notifications_.end()) return {};
  const NotificationSerial serial = found->first;
  notifications_.erase(found);
  return {TellPageClosed{serial}, ForgetNotification{serial}};
}

Actions NotificationMachine::closed_by_page(const NotificationClosedByPage& event) {
  const auto found = notifications_.find(event.serial);
  if (found == notifications_.end()) return {};
  bool gone = true;
  auto actions = std::visit(overloaded{
                                // Nothing went out yet: there is nothing to take back.
                                [&](const WaitingForBus&) -> Actions { return {ForgetNotification{event.serial}}; },
                                [&](const Asked&) -> Actions {
                                  gone = false;
                                  return {};
                                },
                                [&](const Closing&) -> Actions {
                                  gone = false;
                                  return {};
                                },
                                [&](const Shown& shown) -> Actions {
                                  return {CloseOnDesktop{shown.id}, ForgetNotification{event.serial}};
                                },
                            },
                            found->second);
  if (gone) {
    notifications_.erase(found);
  } else {
    found->second = Closing{};
  }
  return actions;
}

}  // namespace quendal::shell
