#pragma once
// The ERP's session cookies across an end of the engine's network process. The engine keeps a
// cookie without an expiry (a session that ends with the browser) only in its network process:
// when that process crashes, the page still says "signed in", and the next load goes out without
// the cookie and lands on the sign-in page. So the window keeps the ERP's session cookies in its
// own memory (never on disk), follows the cookie manager's changes, and gives them back to the
// new network process. A restart of the client still starts without them, as a browser's does.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quendal::shell {

// What the rule needs to know of one cookie the engine would send to the ERP.
struct CookieFacts {
  std::string name;
  std::string domain;
  std::string path;
  bool has_expiry = false;
};

// Which of `cookies` (the engine's cookies for the ERP's address, in its order) are kept across
// an end of the network process: those without an expiry, each name, domain and path once (the
// first). The cookies with an expiry are on disk already. At most `kMaxKept`.
inline constexpr std::size_t kMaxKeptSessionCookies = 64;
std::vector<std::size_t> session_cookies_to_keep(const std::vector<CookieFacts>& cookies);

// What follows a give-back, once the cookies the new network process holds are read back. The
// engine may still have sent the cookies to the process that ended (it answers such calls as
// done), so a give-back that did not reach the new one is given again after a wait that doubles
// from 50 ms, `kMaxGiveBackRetries` times at most (3.15 s in all); then the cookies are given up.
// Either way the new process is watched in turn.
enum class GiveBackOutcome { done, again, given_up };
struct GiveBackTurn {
  GiveBackOutcome outcome = GiveBackOutcome::done;
  std::chrono::milliseconds wait{0};  // before giving again
  friend bool operator==(const GiveBackTurn&, const GiveBackTurn&) = default;
};
inline constexpr unsigned kMaxGiveBackRetries = 6;
// `all_there`: every kept cookie was read back; `retries`: the give-backs made again so far.
GiveBackTurn give_back_turn(bool all_there, unsigned retries);

}  // namespace quendal::shell
