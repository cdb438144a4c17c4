/*
 * Drives the registry through its life cycle: listeners are added under an event name with a
 * target, an emission is turned into one script per accepting listener, and listeners leave singly
 * or with their web view. The same registrations also answer whether a window has a listener of
 * its own. The last test covers the checks on names and targets that arrive as text or JSON.
 */
#include "shell/event_registry.hpp"

#include <gtest/gtest.h>

namespace quendal::shell {
namespace {

using Kind = EventTarget::Kind;

TEST(EventRegistry, DeliversToListenersWhoseTargetAcceptsTheEmission) {
  EventRegistry events;
  const auto any = events.listen("bridge://resize", {Kind::Any, ""}, "main", 11);
  events.listen("bridge://resize", {Kind::Window, "main"}, "main", 12);
  events.listen("bridge://resize", {Kind::Window, "other"}, "other", 13);
  events.listen("bridge://move", {Kind::Any, ""}, "main", 14);

  // Callbacks 11 (any target) and 12 (window main) accept this; 13 wants the other window and 14
  // another event.
  EXPECT_EQ(events.deliveries("bridge://resize", EventTarget{Kind::Window, "main"}, {{"width", 1}}).size(), 2u);
  // An emission without a target filters nothing, so 13 receives it too.
  EXPECT_EQ(events.deliveries("bridge://resize", std::nullopt, nullptr).size(), 3u);

  const auto delivered = events.deliveries("bridge://resize", EventTarget{Kind::Window, "other"}, 7);
  ASSERT_EQ(delivered.size(), 2u);
  // The callback number given by the page picks the function to run, while the id inside the event
  // is the one `listen` returned.
  EXPECT_EQ(delivered[0].script,
            "window.__BRIDGE_INTERNALS__.runCallback(11, {\"event\":\"bridge://resize\",\"id\":" +
                std::to_string(any) + ",\"payload\":7});");
}

TEST(EventRegistry, TheCloseHoldNeedsAListenerOnThatWindow) {
  EventRegistry events;
  events.listen("bridge://close-requested", {Kind::Any, ""}, "main", 1);
  // An Any listener would receive the event, yet it does not count as the window's own.
  EXPECT_FALSE(events.has_window_listener("bridge://close-requested", "main"));
  const auto id = events.listen("bridge://close-requested", {Kind::Window, "main"}, "main", 2);
  EXPECT_TRUE(events.has_window_listener("bridge://close-requested", "main"));
  EXPECT_FALSE(events.has_window_listener("bridge://close-requested", "other"));
  events.unlisten("bridge://close-requested", id);
  EXPECT_FALSE(events.has_window_listener("bridge://close-requested", "main"));
}

// A listener belongs to its document: when the web view loads another page, it goes, so that a
// page that once held the close request cannot keep the window open after it is gone.
TEST(EventRegistry, ForgettingAWebViewDropsItsListeners) {
  EventRegistry events;
  events.listen("bridge://close-requested", {Kind::Window, "main"}, "main", 2);
  events.forget_webview("main");
  EXPECT_FALSE(events.has_window_listener("bridge://close-requested", "main"));
}

TEST(EventRegistry, EventNamesAndTargetsAreChecked) {
  EXPECT_TRUE(check_event_name("bridge://drag-drop").ok());
  EXPECT_FALSE(check_event_name("").ok());
  EXPECT_FALSE(check_event_name("with space").ok());
  // A bare string is accepted as a target and matches by label, whatever kind carries it.
  EXPECT_EQ(EventTarget::from_json("main")->kind, Kind::AnyLabel);
  EXPECT_EQ(EventTarget::from_json({{"kind", "Window"}, {"label", "main"}})->label, "main");
  EXPECT_FALSE(EventTarget::from_json({{"kind", "Nowhere"}}).ok());
}

}  // namespace
}  // namespace quendal::shell
