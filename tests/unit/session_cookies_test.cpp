#include "shell/session_cookies.hpp"

#include <gtest/gtest.h>

namespace quendal::shell {
namespace {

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
  std::vector<CookieFacts> many;
  for (std::size_t i = 0; i < kMaxKeptSessionCookies + 5; ++i) many.push_back({"c" + std::to_string(i), "d", "/", false});
  EXPECT_EQ(session_cookies_to_keep(many).size(), kMaxKeptSessionCookies);
}

TEST(SessionCookies, AGiveBackThatDidNotReachTheNewProcessIsGivenAgainAfterAWaitThatDoubles) {
  using enum GiveBackOutcome;
  using std::chrono::milliseconds;
  const struct {
    bool all_there;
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

}  // namespace
}  // namespace quendal::shell
