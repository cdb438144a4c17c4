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
#include <variant>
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

// The keeper of one web context's session cookies, as a machine: the glue turns the cookie
// manager's answers and the end of a network process into the events below and carries out the
// actions it gets back, in order; it holds the cookies themselves.
//
// One read of the ERP's cookies at a time: a change while one runs reads again after it. What a
// read keeps replaces what was kept (a sign-out clears it), and the network processes running
// then are watched. When a watched process ends, the kept cookies are given back (which starts
// the new process when none runs; they are there before the user's next load, which follows the
// crash by far more than these calls take), then read back: give_back_turn says what follows.
// While they are on their way, no read replaces them: what is kept is the truth until it is back.

// The ERP's address was set (another than before): what was kept is another site's.
struct ErpAddressSet {};
// The cookies may have changed: the manager said so, or a page loaded (the engine stops telling
// changes once its network process has been replaced).
struct CookiesMayHaveChanged {};
// A read finished; `kept` cookies of it are kept now.
struct CookiesRead {
  std::size_t kept = 0;
};
struct WatchedProcessEnded {};
// One kept cookie was added to the cookie manager.
struct KeptCookieAdded {};
// What the new process holds was read back: `all_there` when every kept cookie is in it.
struct KeptCookiesReadBack {
  bool all_there = false;
};
struct GiveBackDue {};
using CookieKeeperEvent = std::variant<ErpAddressSet, CookiesMayHaveChanged, CookiesRead, WatchedProcessEnded,
                                       KeptCookieAdded, KeptCookiesReadBack, GiveBackDue>;

struct ForgetKeptCookies {};
// Read the ERP's cookies of the cookie manager; the answer comes back as CookiesRead.
struct ReadErpCookies {};
struct WatchNetworkProcesses {};
// Add every kept cookie to the cookie manager; each answer comes back as KeptCookieAdded.
struct AddKeptCookies {};
// Read the cookies back; the answer comes back as KeptCookiesReadBack.
struct ReadBackKeptCookies {};
// Send GiveBackDue after `wait`.
struct GiveBackAfter {
  std::chrono::milliseconds wait{0};
};
using CookieKeeperAction = std::variant<ForgetKeptCookies, ReadErpCookies, WatchNetworkProcesses, AddKeptCookies,
                                        ReadBackKeptCookies, GiveBackAfter>;

class SessionCookieKeeper {
 public:
  std::vector<CookieKeeperAction> on(const CookieKeeperEvent& event);

  // How many times the kept cookies reached a new network process.
  unsigned given_back() const { return given_back_; }
  bool restoring() const { return restoring_; }

 private:
  std::vector<CookieKeeperAction> read();
  std::vector<CookieKeeperAction> add_kept();

  bool has_address_ = false;
  bool reading_ = false, read_again_ = false;
  std::size_t kept_ = 0;
  bool restoring_ = false;  // the watched process ended; the kept cookies are on their way
  std::size_t pending_adds_ = 0;
  unsigned retries_ = 0;
  unsigned given_back_ = 0;
};

}  // namespace quendal::shell
