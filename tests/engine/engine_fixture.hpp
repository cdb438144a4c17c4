#pragma once
// The engine tier: the real application object over the real WebKitGTK engine, in this
// process, under Xvfb and a private session bus (scripts/test.sh provides both).

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/os.hpp"
#include "gtk/application.hpp"

namespace quendal::engine_tests {

// Where the main window's first load goes: a loopback port that refuses at once.
inline constexpr const char* kRefusedStartUrl = "https://127.0.0.1:9/login";
inline constexpr const char* kRemoteBase = "https://erp.test/";

// The one application of the test binary (GTK is initialised once per process). Built with the
// program's plugins, command handler and permission tables, plus a test-only plugin "test" that
// only the engine tests register and grant.
gtk::Application& application();

// Runs the main loop until `done` holds or `timeout` passes; returns whether it holds.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));
void pump_for(std::chrono::milliseconds duration);

// Sends a primary (1), middle (2) or other button press and release with `state` held to the
// web view at (x, y) in its coordinates, as the display server would deliver them.
void pointer_click(WebKitWebView* view, double x, double y, guint button, guint state = 0);

// Sends a press and a release of `keyval` with `state` held to the window of `toplevel`, as the
// display server would deliver them: through GTK's main event path, so that the window's own key
// handlers see them before the focused widget does.
void press_key(GtkWidget* toplevel, guint keyval, guint state = 0);

// The real pointer, through the display server's XTEST extension: the events come back from
// the display server as a user's would, with its grabs and drags. Moves to (x, y) in `widget`'s
// coordinates; presses or releases a button where the pointer is.
void real_pointer_move(GtkWidget* widget, int x, int y);
void real_pointer_button(guint button, bool press);

// Lines the process wrote to standard error while `action` ran.
std::string capture_stderr(const std::function<void()>& action);

// The files below the test's XDG_DATA_HOME (the client's data directory among them) whose bytes
// hold `text`: what must never be written to disk shows up here.
std::vector<std::string> data_files_holding(const std::string& text);

// A loopback port where nothing listens: bound once and let go, so a connection to it is refused
// at once. Not the fixture's port 9: the engine refuses to navigate a page to such well-known
// ports before the load starts.
int unused_loopback_port();

// A plain-HTTP server on a loopback port of its own with fixed answers by path (any other path is
// answered 404), each connection on a thread of its own: the engine may open a spare connection
// that never carries a request.
class LoopbackServer {
 public:
  enum class Reply {
    Full,           // the head and body, then the server hangs up
    Stall,          // the head and body, then the connection is held until the client goes
    Silent,         // nothing: the request is read and the connection held until the client goes
    UntilReleased,  // the head and body, then, once release() is called, `rest` and the hang-up
    Held,           // nothing until release() is called, then the head and body and the hang-up
    HangUp,         // the request is read, and the connection closed without an answer
  };
  struct Answer {
    std::string head{};  // the header lines after the status line, each ending in CRLF
    std::string body{};
    Reply reply = Reply::Full;
    std::string rest{};
    std::string status = "200 OK";
  };

  explicit LoopbackServer(std::map<std::string, Answer> answers);
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  std::string url(const std::string& path) const;
  // The requests read so far, on any path.
  int requests() const { return requests_; }
  // The request lines read so far ("POST /invoices HTTP/1.1"), in the order they came.
  std::vector<std::string> request_lines() const;
  // The requests' heads read so far (the request line and the header lines), in that order.
  std::vector<std::string> request_heads() const;
  // Lets every answer that waits for it, now and later, finish.
  void release();

 private:
  bool wait_readable(int fd) const;
  void serve();
  void answer(base::UniqueFd client);

  std::map<std::string, Answer> answers_;
  base::UniqueFd listener_;
  base::UniqueFd stop_read_, stop_write_;
  base::UniqueFd release_read_, release_write_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  mutable std::mutex lines_mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> heads_;
  std::vector<std::thread> connections_;  // only the serving thread adds to it
  std::thread thread_;
};

// A helper program of a test's (a server), started with `argv` and ended by its PID when this
// goes; also when the test process ends without reaching the destructor. Waits (30 s at most)
// for the first line of its standard output that holds `ready_text`; its standard error goes to
// `log` when one is named. Its standard output stays open: what it prints later is never read.
class HelperProcess {
 public:
  HelperProcess(const std::vector<std::string>& argv, const std::string& ready_text, const std::string& log = "");
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess();

  // The line that said it was ready, or "" when none came.
  const std::string& ready_line() const { return ready_line_; }

 private:
  pid_t pid_ = -1;
  base::UniqueFd output_;
  std::string ready_line_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  WebKitWebView* view() const;
  // The objects the main web view carries, as their owner has them; null without the view.
  const gtk::ViewObjects* objects() const;
  // Loads and waits for the main frame's load to finish.
  void load_uri(const std::string& uri);
  void load_html(const std::string& html, const std::string& base_uri);

  // Runs `body` as the body of an async function in the page and returns the JSON value it
  // resolves with; a rejection comes back as {"rejected": String(reason)}.
  nlohmann::json run_async(const std::string& body,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Same, but returns nothing when the promise has not settled within `timeout`.
  std::optional<nlohmann::json> try_run_async(const std::string& body, std::chrono::milliseconds timeout);

  std::string current_uri() const;

  // The window "main" as the program configures it, on `start_url`.
  static shell::WindowOptions main_window_options(const std::string& start_url);
  // Replaces the fixture's window by one whose ERP page is `start_url`, loading it.
  void open_window_on(const std::string& start_url);
};

}  // namespace quendal::engine_tests
