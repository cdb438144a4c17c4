/*
 * Checks which cookies are kept, how long to wait before giving them back again, and how the
 * keeper answers events with actions. The first two tests call free functions on small inputs and
 * tables. The last drives a state machine: a scripted list of events goes into a fresh keeper, the
 * actions it returns are turned into words, and the words are compared in order. The keeper's
 * answer depends on the events before it, so the steps of a case make sense only in sequence.
 */
#include "shell/session_cookies.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "base/overloaded.hpp"

namespace quendal::shell {
namespace {

// The result is a list of positions in the input, not of cookies. Here 0 and 3 differ in path and
// both stay, 2 repeats 0, 1 has its last field true, 4 has no name and 5 is a new name, which
// leaves {0, 3, 5}.
TEST(SessionCookies, OnlyCookiesWithoutAnExpiryAreKeptEachOnce) {
  const std::vector<CookieFacts> cookies{
      {"erp_session", "erp.example", "/", false},
      {"erp_preference", "erp.example", "/", true},  // on disk already
      {"erp_session", "erp.example", "/", false},    // the same again
      {"erp_session", "erp.example", "/app", false},  // another path: another cookie
      {"", "erp.example", "/", false},               // no name: nothing to give back
      {"csrf", ".erp.example", "/", false},
  };
  EXPECT_EQ(session_cookies_to_keep(cookies), (std::vector<std::size_t>{0, 3, 5}));
  EXPECT_TRUE(session_cookies_to_keep({}).empty());
  // Five cookies past the limit, with distinct names, so that nothing but the limit can shorten
  // the list.
  std::vector<CookieFacts> many;
  for (std::size_t i = 0; i < kMaxKeptSessionCookies + 5; ++i) many.push_back({"c" + std::to_string(i), "d", "/", false});
  EXPECT_EQ(session_cookies_to_keep(many).size(), kMaxKeptSessionCookies);
}

// A wait is 50 ms doubled once per retry already made, so 3 retries give 50 * 8 = 400 ms. The six
// waits add up to 3150 ms before a count of 6 ends in given_up. Finding everything there wins over
// the count, which is why 6 retries can still end in done.
TEST(SessionCookies, AGiveBackThatDidNotReachTheNewProcessIsGivenAgainAfterAWaitThatDoubles) {
  using enum GiveBackOutcome;
  using std::chrono::milliseconds;
  const struct {
    bool all_there;
    // The row with 40 shows that a count far past the limit still gives up instead of producing a
    // huge wait.
    unsigned retries;
    GiveBackTurn turn;
  } cases[] = {
      {true, 0, {done, milliseconds(0)}},        {true, 5, {done, milliseconds(0)}},
      {true, 6, {done, milliseconds(0)}},        {false, 0, {again, milliseconds(50)}},
      {false, 1, {again, milliseconds(100)}},    {false, 2, {again, milliseconds(200)}},
      {false, 3, {again, milliseconds(400)}},    {false, 4, {again, milliseconds(800)}},
      {false, 5, {again, milliseconds(1600)}},   {false, 6, {given_up, milliseconds(0)}},
      {false, 40, {given_up, milliseconds(0)}},
  };
  for (const auto& c : cases) {
    const auto turn = give_back_turn(c.all_there, c.retries);
    EXPECT_EQ(turn.outcome, c.turn.outcome) << c.all_there << " after " << c.retries;
    EXPECT_EQ(turn.wait, c.turn.wait) << c.all_there << " after " << c.retries;
  }
}

// Turns an action into a word so that a failed comparison prints something readable. The visitor
// has no catch-all, so a new kind of action does not compile until it gets its word here.
std::string text_of(const CookieKeeperAction& action) {
  return std::visit(base::overloaded{
                        [](const ForgetKeptCookies&) { return std::string("forget"); },
                        [](const ReadErpCookies&) { return std::string("read"); },
                        [](const WatchNetworkProcesses&) { return std::string("watch"); },
                        [](const AddKeptCookies&) { return std::string("add"); },
                        [](const ReadBackKeptCookies&) { return std::string("read back"); },
                        [](const GiveBackAfter& a) { return "again after " + std::to_string(a.wait.count()) + " ms"; },
                    },
                    action);
}

struct Step {
  CookieKeeperEvent event;
  std::vector<std::string> actions;
};

// CookiesRead carries how many cookies were kept, and that number decides how many KeptCookieAdded
// events must arrive before the read back: two kept cookies need two answers, and a third answer
// changes nothing. Changes during a read fold into one further read, as the two changes before the
// first CookiesRead{1} show.
TEST(SessionCookies, TheKeeperReadsOneAtATimeAndGivesTheCookiesBackWhenTheNetworkProcessEnds) {
  const std::vector<std::string> kNothing;
  const struct {
    const char* name;
    std::vector<Step> steps;
    // Give-backs confirmed by a read back, not cookies and not attempts: two cookies restored
    // together count 1, and seven failed attempts count 0.
    unsigned given_back;
  } cases[] = {
      {"nothing is read before the ERP's address is known",
       {{CookiesMayHaveChanged{}, kNothing}, {WatchedProcessEnded{}, kNothing}},
       0},
      {"a change during a read reads once more after it; what is kept is watched",
       {{ErpAddressSet{}, {"forget", "read"}},
        {CookiesMayHaveChanged{}, kNothing},
        {CookiesMayHaveChanged{}, kNothing},
        {CookiesRead{1}, {"watch", "read"}},
        {CookiesRead{1}, {"watch"}},
        {CookiesMayHaveChanged{}, {"read"}},
        {CookiesRead{0}, kNothing}},
       0},
      {"nothing kept: an end gives nothing back",
       {{ErpAddressSet{}, {"forget", "read"}}, {CookiesRead{0}, kNothing}, {WatchedProcessEnded{}, kNothing}},
       0},
      {"given back, read back once every add is answered, then the new process is watched",
       {{ErpAddressSet{}, {"forget", "read"}},
        {CookiesRead{2}, {"watch"}},
        {WatchedProcessEnded{}, {"add"}},
        // On their way: an end of another process, or a change, does not replace them.
        {WatchedProcessEnded{}, kNothing},
        {CookiesMayHaveChanged{}, kNothing},
        {KeptCookieAdded{}, kNothing},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookieAdded{}, kNothing},
        {KeptCookiesReadBack{true}, {"watch"}},
        {CookiesMayHaveChanged{}, {"read"}}},
       1},
      {"not there: given again after waits that double, then given up",
       {{ErpAddressSet{}, {"forget", "read"}},
        {CookiesRead{1}, {"watch"}},
        {WatchedProcessEnded{}, {"add"}},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookiesReadBack{false}, {"again after 50 ms"}},
        {GiveBackDue{}, {"add"}},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookiesReadBack{false}, {"again after 100 ms"}},
        {GiveBackDue{}, {"add"}},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookiesReadBack{false}, {"again after 200 ms"}},
        {GiveBackDue{}, {"add"}},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookiesReadBack{false}, {"again after 400 ms"}},
        {GiveBackDue{}, {"add"}},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookiesReadBack{false}, {"again after 800 ms"}},
        {GiveBackDue{}, {"add"}},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookiesReadBack{false}, {"again after 1600 ms"}},
        {GiveBackDue{}, {"add"}},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookiesReadBack{false}, {"watch"}},
        {CookiesMayHaveChanged{}, {"read"}}},
       0},
      {"there at the second give-back; the next end starts afresh",
       {{ErpAddressSet{}, {"forget", "read"}},
        {CookiesRead{1}, {"watch"}},
        {WatchedProcessEnded{}, {"add"}},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookiesReadBack{false}, {"again after 50 ms"}},
        {GiveBackDue{}, {"add"}},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookiesReadBack{true}, {"watch"}},
        {WatchedProcessEnded{}, {"add"}},
        {KeptCookieAdded{}, {"read back"}},
        {KeptCookiesReadBack{false}, {"again after 50 ms"}}},
       1},
      {"another address: what was kept goes",
       {{ErpAddressSet{}, {"forget", "read"}},
        {CookiesRead{1}, {"watch"}},
        {ErpAddressSet{}, {"forget", "read"}},
        {CookiesRead{0}, kNothing},
        {WatchedProcessEnded{}, kNothing}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new keeper per case, since the kept count, the retries and a read under way carry over
    // from one event to the next.
    SessionCookieKeeper keeper;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      std::vector<std::string> actions;
      for (const auto& action : keeper.on(c.steps[i].event)) actions.push_back(text_of(action));
      EXPECT_EQ(actions, c.steps[i].actions) << "step " << i;
    }
    EXPECT_EQ(keeper.given_back(), c.given_back);
  }
}

}  // namespace
}  // namespace quendal::shell
