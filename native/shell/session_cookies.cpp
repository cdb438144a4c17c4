/*
 * Chooses which session cookies to keep, sets the waits between attempts to give them back, and
 * runs a state machine that answers each event with an ordered list of actions. The machine holds
 * only flags and counts; the cookies stay with the caller. A finished read sets the kept count and
 * starts the watch. The end of a watched process then leads through adding and reading back to
 * give_back_turn, which either loops through a wait or ends the restoring state.
 */
#include "shell/session_cookies.hpp"

#include <algorithm>
#include <utility>

#include "base/overloaded.hpp"

namespace quendal::shell {

std::vector<std::size_t> session_cookies_to_keep(const std::vector<CookieFacts>& cookies) {
  std::vector<std::size_t> kept;
  // The limit counts kept cookies, not examined ones, and the result holds indices into `cookies`.
  for (std::size_t i = 0; i < cookies.size() && kept.size() < kMaxKeptSessionCookies; ++i) {
    const auto& cookie = cookies[i];
    if (cookie.has_expiry || cookie.name.empty()) continue;
    // Name, domain and path must all match: "sid" on "/" and "sid" on "/app" are both kept, a
    // second "sid" on "/" is not.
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
  // 50 ms for 0 retries, 100 for 1, up to 1600 for 5; the check above bounds the shift.
  return {GiveBackOutcome::again, std::chrono::milliseconds(50LL << retries)};
}

std::vector<CookieKeeperAction> SessionCookieKeeper::on(const CookieKeeperEvent& event) {
  using Actions = std::vector<CookieKeeperAction>;
  return std::visit(base::overloaded{
                        [this](const ErpAddressSet&) {
                          has_address_ = true;
                          kept_ = 0;
                          Actions actions{ForgetKeptCookies{}};
                          for (auto& action : read()) actions.push_back(std::move(action));
                          return actions;
                        },
                        [this](const CookiesMayHaveChanged&) { return read(); },
                        [this](const CookiesRead& e) {
                          reading_ = false;
                          kept_ = e.kept;
                          Actions actions;
                          if (kept_ > 0) actions.emplace_back(WatchNetworkProcesses{});
                          // However many changes came during the read, one more read covers them.
                          if (std::exchange(read_again_, false)) {
                            for (auto& action : read()) actions.push_back(std::move(action));
                          }
                          return actions;
                        },
                        [this](const WatchedProcessEnded&) -> Actions {
                          // A second end while restoring must not reset the retries or the count
                          // of pending adds.
                          if (kept_ == 0 || restoring_) return {};
                          restoring_ = true;
                          retries_ = 0;
                          return add_kept();
                        },
                        [this](const KeptCookieAdded&) -> Actions {
                          // With three cookies, the answers count down to 2, 1 and 0, and only the
                          // last asks for the read-back. The zero test keeps a stray answer from
                          // wrapping the unsigned count.
                          if (pending_adds_ == 0 || --pending_adds_ > 0) return {};
                          return {ReadBackKeptCookies{}};
                        },
                        [this](const KeptCookiesReadBack& e) -> Actions {
                          const auto turn = give_back_turn(e.all_there, retries_);
                          if (turn.outcome == GiveBackOutcome::again) {
                            ++retries_;
                            return {GiveBackAfter{turn.wait}};
                          }
                          restoring_ = false;
                          retries_ = 0;
                          if (turn.outcome == GiveBackOutcome::done) ++given_back_;
                          return {WatchNetworkProcesses{}};
                        },
                        [this](const GiveBackDue&) { return add_kept(); },
                    },
                    event);
}

std::vector<CookieKeeperAction> SessionCookieKeeper::read() {
  if (!has_address_ || restoring_) return {};
  if (reading_) {
    read_again_ = true;
    return {};
  }
  reading_ = true;
  return {ReadErpCookies{}};
}

std::vector<CookieKeeperAction> SessionCookieKeeper::add_kept() {
  pending_adds_ = kept_;
  return {AddKeptCookies{}};
}

}  // namespace quendal::shell
