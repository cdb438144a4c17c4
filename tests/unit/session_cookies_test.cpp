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

}  // namespace
}  // namespace quendal::shell
