#include "shell/session_cookies.hpp"

#include <algorithm>

namespace quendal::shell {

std::vector<std::size_t> session_cookies_to_keep(const std::vector<CookieFacts>& cookies) {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < cookies.size() && kept.size() < kMaxKeptSessionCookies; ++i) {
    const auto& cookie = cookies[i];
    if (cookie.has_expiry || cookie.name.empty()) continue;
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](std::size_t k) {
      return cookies[k].name == cookie.name && cookies[k].domain == cookie.domain && cookies[k].path == cookie.path;
    });
    if (!seen) kept.push_back(i);
  }
  return kept;
}

GiveBackTurn give_back_turn(bool all_there, unsigned retries) {
  if (all_there) return {GiveBackOutcome::done, {}};
  if (retries >= kMaxGiveBackRetries) return {GiveBackOutcome::given_up, {}};
  return {GiveBackOutcome::again, std::chrono::milliseconds(50LL << retries)};
}

}  // namespace quendal::shell
