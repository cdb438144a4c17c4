// The life of the page's notifications on the desktop: a table of state × event → state and
// what the glue is told to do, then whole lives step by step.
#include "shell/desktop_notifications.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "base/overloaded.hpp"

namespace quendal::shell {
namespace {

using Stage = NotificationMachine::Stage;
using Bus = NotificationMachine::Bus;
using Lines = std::vector<std::string>;

// The other fields are the same in every notification made here; the summary alone varies, because
// it is what text_of prints to tell them apart.
DesktopNotification words(const std::string& summary) {
  return {"Quendal ERP", "com.quendal.erp", "com.quendal.erp", summary, "", "Open"};
}

NotificationAsked asked(NotificationSerial serial, const std::string& summary = "Export ready") {
  return {serial, words(summary)};
}

// One action as a line of text, so that a row reads as what the glue does.
std::string text_of(const NotificationAction& action) {
  // There is one lambda for each kind of action and no catch-all, so a new kind does not compile
  // here until it has a line of text.
  return std::visit(base::overloaded{
                        [](const ConnectToBus&) { return std::string("connect"); },
                        [](const SendNotify& a) {
                          return "notify " + std::to_string(a.serial) + " " + a.words.summary;
                        },
                        [](const CloseOnDesktop& a) { return "close on desktop " + std::to_string(a.id); },
                        [](const RaiseWindow& a) {
                          return "raise " + std::to_string(a.serial) + (a.token.empty() ? "" : " with " + a.token);
                        },
                        [](const TellPageClicked& a) { return "page: clicked " + std::to_string(a.serial); },
                        [](const TellPageClosed& a) { return "page: closed " + std::to_string(a.serial); },
                        [](const ForgetNotification& a) { return "forget " + std::to_string(a.serial); },
                        [](const ReportNotificationLine& a) { return "say " + a.line; },
                    },
                    action);
}

// The lines keep the order of the actions, and the tests compare it: the window is raised before
// the page hears of the click.
Lines on(NotificationMachine& machine, const NotificationEvent& event) {
  Lines lines;
  for (const auto& action : machine.on(event)) lines.push_back(text_of(action));
  return lines;
}

// The states of the table, each reached from a fresh machine by its events. The notification
// looked at is serial 1; the service calls it 7.
enum class From { fresh, connecting, waiting, ready, no_bus, asked, closing, shown, shown_with_token };

// Gives the events that bring a new machine to the state. In connecting, ready and no_bus it is
// serial 2 that sets the bus going, so serial 1 is still unknown to the machine when the row's
// event comes.
std::vector<NotificationEvent> path_to(From from) {
  switch (from) {
    case From::fresh:
      return {};
    case From::connecting:  // another notification waits for the bus
      return {asked(2)};
    case From::waiting:
      return {asked(1)};
    case From::ready:  // another notification went out
      return {asked(2), NotificationBusReady{}};
    case From::no_bus:
      return {asked(2), NotificationBusFailed{"no address"}};
    case From::asked:
      return {asked(1), NotificationBusReady{}};
    case From::closing:
      // The page closes it while the answer to Notify is outstanding, so the service's id is not
      // known yet.
      return {asked(1), NotificationBusReady{}, NotificationClosedByPage{1}};
    case From::shown:
      return {asked(1), NotificationBusReady{}, NotifyAnswered{1, 7}};
    case From::shown_with_token:
      // The token comes under the service's id 7, not under the serial.
      return {asked(1), NotificationBusReady{}, NotifyAnswered{1, 7}, ActivationTokenGiven{7, "t-1"}};
  }
  // The switch names each state and has no default, so this is reached by a value outside the
  // enum.
  return {};
}

const char* name_of(From from) {
  // Indexed by the enumerator's value, so the names must stand in the order of From: From::asked
  // is 5 and finds "asked".
  constexpr const char* kNames[] = {"fresh",  "connecting", "waiting", "ready",           "no bus",
                                    "asked", "closing",    "shown",   "shown with token"};
  return kNames[static_cast<int>(from)];
}

// The line ends with the reason given to NotificationBusFailed, so the rows that expect it must
// fail the bus with exactly "no address".
const char* const kNoBusLine = "say Quendal: notifications are not shown: no session bus: no address\n";
const char* const kTimedOutLine = "say Quendal: a notification was not shown: Timeout was reached\n";

TEST(NotificationMachine, EachStateAnswersEachEvent) {
  // Events that match nothing are ignored: an answer for serial 9, a click or close for id 8, an
  // action other than default. While Notify is unanswered the machine does not know id 7, so a
  // click on 7 does nothing either. An answer of id 0 gives nothing to track, and the notification
  // is dropped. A click leaves it shown; the desktop's close comes as an event of its own.
  const struct {
    From from;
    NotificationEvent event;
    Stage stage;  // of serial 1, after the event
    Bus bus;
    Lines actions;
  } cases[] = {
      // The bus is asked for once, at the first notification.
      {From::fresh, asked(1), Stage::waiting_for_bus, Bus::connecting, {"connect"}},
      {From::connecting, asked(1), Stage::waiting_for_bus, Bus::connecting, {}},
      {From::ready, asked(1), Stage::asked, Bus::ready, {"notify 1 Export ready"}},
      {From::no_bus, asked(1), Stage::none, Bus::unavailable, {"forget 1"}},
      {From::no_bus, NotificationBusReady{}, Stage::none, Bus::unavailable, {}},

      {From::waiting, NotificationBusReady{}, Stage::asked, Bus::ready, {"notify 1 Export ready"}},
      {From::waiting, NotificationBusFailed{"no address"}, Stage::none, Bus::unavailable, {kNoBusLine, "forget 1"}},
      {From::waiting, NotificationClosedByPage{1}, Stage::none, Bus::connecting, {"forget 1"}},

      {From::asked, NotifyAnswered{1, 7}, Stage::shown, Bus::ready, {}},
      {From::asked, NotifyAnswered{1, 0}, Stage::none, Bus::ready, {"forget 1"}},
      {From::asked, NotifyFailed{1, "Timeout was reached"}, Stage::none, Bus::ready, {kTimedOutLine, "forget 1"}},
      {From::asked, NotificationClosedByPage{1}, Stage::closing, Bus::ready, {}},
      {From::asked, NotificationActionInvoked{7, "default"}, Stage::asked, Bus::ready, {}},
      {From::asked, NotificationClosedOnDesktop{7}, Stage::asked, Bus::ready, {}},
      {From::asked, NotifyAnswered{9, 7}, Stage::asked, Bus::ready, {}},

      // Closed by the page before the service said which: closed on the desktop once it does.
      {From::closing, NotifyAnswered{1, 7}, Stage::none, Bus::ready, {"close on desktop 7", "forget 1"}},
      {From::closing, NotifyAnswered{1, 0}, Stage::none, Bus::ready, {"forget 1"}},
      {From::closing, NotifyFailed{1, "Timeout was reached"}, Stage::none, Bus::ready, {kTimedOutLine, "forget 1"}},
      {From::closing, NotificationClosedByPage{1}, Stage::closing, Bus::ready, {}},

      {From::shown, ActivationTokenGiven{7, "t-1"}, Stage::shown, Bus::ready, {}},
      {From::shown, NotificationActionInvoked{7, "default"}, Stage::shown, Bus::ready, {"raise 1", "page: clicked 1"}},
      {From::shown_with_token, NotificationActionInvoked{7, "default"}, Stage::shown, Bus::ready,
       {"raise 1 with t-1", "page: clicked 1"}},
      {From::shown, NotificationActionInvoked{7, "snooze"}, Stage::shown, Bus::ready, {}},
      {From::shown, NotificationActionInvoked{8, "default"}, Stage::shown, Bus::ready, {}},
      {From::shown, NotificationClosedOnDesktop{7}, Stage::none, Bus::ready, {"page: closed 1", "forget 1"}},
      {From::shown, NotificationClosedOnDesktop{8}, Stage::shown, Bus::ready, {}},
      {From::shown, NotificationClosedByPage{1}, Stage::none, Bus::ready, {"close on desktop 7", "forget 1"}},
      {From::shown, NotifyAnswered{1, 9}, Stage::shown, Bus::ready, {}},
      {From::shown, NotificationBusReady{}, Stage::shown, Bus::ready, {}},
  };
  for (const auto& c : cases) {
    // A row has no name, so the trace gives the starting state and the event's position in its
    // variant.
    SCOPED_TRACE(testing::Message() << "from " << name_of(c.from) << ", event " << c.event.index());
    NotificationMachine machine;
    // What the machine asks for on the way is dropped; the row compares the actions of its own
    // event.
    for (const auto& step : path_to(c.from)) machine.on(step);
    // The event is fed in here, so this line has to come before the stage and the bus are read.
    EXPECT_EQ(on(machine, c.event), c.actions);
    EXPECT_EQ(machine.stage_of(1), c.stage);
    EXPECT_EQ(machine.bus(), c.bus);
  }
}

// One event of a life and the full list of actions it must cause; an empty list says nothing may
// happen.
struct Step {
  NotificationEvent event;
  Lines actions;
};

// The table above tests single events; here one machine carries its state through a whole life.
// Answers are matched by serial and not by order: with the service that answers late, serial 2
// gets id 8 before serial 1 gets id 7, and each goes to its own. Once the bus is ready, a further
// notification is sent at once without another connect.
TEST(NotificationMachine, WholeLivesStepByStep) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"those asked before the bus go out in their order; one closed meanwhile never does",
       {{asked(1, "one"), {"connect"}},
        {asked(2, "two"), {}},
        {asked(3, "three"), {}},
        {NotificationClosedByPage{2}, {"forget 2"}},
        {NotificationBusReady{}, {"notify 1 one", "notify 3 three"}}}},
      {"no bus: said once, every notification let go",
       {{asked(1), {"connect"}},
        {asked(2), {}},
        {NotificationBusFailed{"no address"}, {kNoBusLine, "forget 1", "forget 2"}},
        {asked(3), {"forget 3"}}}},
      // Telling the page makes the engine's "closed" come back: it finds nothing to close.
      {"closed on the desktop: the page's echo is not sent back",
       {{asked(1), {"connect"}},
        {NotificationBusReady{}, {"notify 1 Export ready"}},
        {NotifyAnswered{1, 7}, {}},
        {NotificationClosedOnDesktop{7}, {"page: closed 1", "forget 1"}},
        {NotificationClosedByPage{1}, {}},
        {NotificationClosedOnDesktop{7}, {}}}},
      // The service tells its own close of what we closed.
      {"closed by the page: the service's echo finds nothing",
       {{asked(1), {"connect"}},
        {NotificationBusReady{}, {"notify 1 Export ready"}},
        {NotifyAnswered{1, 7}, {}},
        {NotificationClosedByPage{1}, {"close on desktop 7", "forget 1"}},
        {NotificationClosedOnDesktop{7}, {}},
        {NotificationActionInvoked{7, "default"}, {}}}},
      {"replaced by the engine: the old one closed, the new one shown and clicked",
       {{asked(1, "3 invoices"), {"connect"}},
        {NotificationBusReady{}, {"notify 1 3 invoices"}},
        {NotifyAnswered{1, 7}, {}},
        {NotificationClosedByPage{1}, {"close on desktop 7", "forget 1"}},
        {asked(2, "4 invoices"), {"notify 2 4 invoices"}},
        {NotifyAnswered{2, 8}, {}},
        {ActivationTokenGiven{8, "t-2"}, {}},
        {NotificationActionInvoked{8, "default"}, {"raise 2 with t-2", "page: clicked 2"}}}},
      {"a service that answers late: closed on the desktop as soon as it does",
       {{asked(1), {"connect"}},
        {NotificationBusReady{}, {"notify 1 Export ready"}},
        {NotificationClosedByPage{1}, {}},
        {asked(2, "next"), {"notify 2 next"}},
        {NotifyAnswered{2, 8}, {}},
        {NotifyAnswered{1, 7}, {"close on desktop 7", "forget 1"}},
        {NotificationClosedOnDesktop{8}, {"page: closed 2", "forget 2"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotificationMachine machine;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // A wrong step is recorded and the life goes on, so later steps may fail as a result; the
      // first number reported is the one to look at.
      EXPECT_EQ(on(machine, c.steps[i].event), c.steps[i].actions) << "step " << i;
    }
  }
}

}  // namespace
}  // namespace quendal::shell
