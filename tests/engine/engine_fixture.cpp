/*
 * Drives a real web view from the test's own thread: one application lives for the whole process,
 * and a test lets it make progress by pumping the default main context until a condition holds.
 * Input arrives either as GDK events built by hand or as X server events through XTest. The
 * loopback server answers on its own threads, so it keeps replying while the test pumps, and
 * helper programs run as child processes. The fixture opens a "main" window before a test and
 * destroys every window after it; page scripts hand their results back as JSON text through an
 * asynchronous call that is pumped to its end.
 */
#include "engine_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/gobject.hpp"
#include "engine_test_plugin.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

// Handed to execve, so a helper process also gets the XDG folders if the application was built
// before it started.
extern char** environ;

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

// The environment must be complete before build_test_application runs. With a data home of
// /tmp/quendal-engine-Ab12Cd, settings go to its config folder, downloads to Downloads and the
// application's own data to com.quendal.erp, all below that one folder.
gtk::Application* build_application() {
  static const std::string data_home = [] {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quendal-engine-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return std::string(dir ? dir : "/tmp");
  }();
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  // Downloads go to a private folder that the desktop's user-dirs setting names (GLib reads it
  // once, so it is set before anything asks).
  const std::string config_home = data_home + "/config";
  std::filesystem::create_directories(config_home);
  if (FILE* dirs = std::fopen((config_home + "/user-dirs.dirs").c_str(), "w")) {
    std::fprintf(dirs, "XDG_DOWNLOAD_DIR=\"%s/Downloads\"\n", data_home.c_str());
    std::fclose(dirs);
  }
  setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  return build_test_application(data_home + "/com.quendal.erp");
}

}  // namespace

// Built on first use and never deleted, so no destructor runs at exit. All tests in the process
// share it, which is why TearDown has to clear the windows away.
gtk::Application& application() {
  static gtk::Application* app = build_application();
  return *app;
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout. `done` may pump the loop itself; the deadline is looked at only between its calls, so a
// slow condition can overrun it.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Does not block: a blocking turn with no event due would keep the deadline from being
    // checked. The short sleep below, taken only when nothing is pending, keeps the wait from
    // spinning.
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The clock is the condition here. For 20 ms the condition ends the wait just after 20 ms, while
// the timeout of 1020 ms is only a bound that should not be what ends it.
void pump_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  pump_until([&] { return std::chrono::steady_clock::now() > deadline; }, duration + std::chrono::seconds(1));
}

void pointer_click(WebKitWebView* view, double x, double y, guint button, guint state) {
  GtkWidget* widget = GTK_WIDGET(view);
  // A widget without a window of its own draws in its parent's, so the event's coordinates must be
  // shifted by the widget's place there.
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    x += allocation.x;
    y += allocation.y;
  }
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  // Buttons count from 1: button 1 gives GDK_BUTTON1_MASK, button 3 shifts it by two to
  // GDK_BUTTON3_MASK.
  const guint button_mask = GDK_BUTTON1_MASK << (button - 1);
  for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops this reference.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = button;
    // The state describes the moment before the event: a press does not yet show its own button as
    // held, a release still does.
    event->button.state = type == GDK_BUTTON_RELEASE ? state | button_mask : state;
    gdk_event_set_device(event, pointer);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
    pump_for(std::chrono::milliseconds(20));
  }
}

// Uses the first key the keymap lists for `keyval` and ignores which shift level it sits on, so a
// caller has to pass any modifiers in `state`. A failed assertion returns from this function only;
// the calling test goes on.
void press_key(GtkWidget* toplevel, guint keyval, guint state) {
  GdkDisplay* display = gtk_widget_get_display(toplevel);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count));
  const auto keycode = static_cast<guint16>(keys[0].keycode);
  const auto group = static_cast<guint8>(keys[0].group);
  g_free(keys);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  // The press may close the window it went to (a dialog's key): the release then goes nowhere.
  const auto keep = base::g_object_ptr<GtkWidget>::retain(toplevel);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    // A toplevel closed by the press has lost its GDK window, but `keep` still holds the object,
    // so asking it is valid.
    if (!gtk_widget_get_window(toplevel)) break;
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops this reference.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.hardware_keycode = keycode;
    event->key.group = group;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
    pump_for(std::chrono::milliseconds(20));
  }
}

namespace {

// Works only on GDK's X11 backend, as does everything that goes through XTest here.
Display* x_display_of(GtkWidget* widget) { return gdk_x11_display_get_xdisplay(gtk_widget_get_display(widget)); }

}  // namespace

// Takes widget coordinates in GDK's logical pixels, whereas XTest wants device pixels on the root
// window. With an origin of (100, 50), a point (30, 20) and scale 2, the pointer goes to (260,
// 140). The widget must be realized, since its GDK window supplies the origin.
void real_pointer_move(GtkWidget* widget, int x, int y) {
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &origin_x, &origin_y);
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    origin_x += allocation.x;
    origin_y += allocation.y;
  }
  const int scale = gtk_widget_get_scale_factor(widget);
  Display* display = x_display_of(widget);
  // Screen -1 means the one the pointer is on. The last argument is a delay in milliseconds, and
  // CurrentTime is 0, so the motion is immediate.
  XTestFakeMotionEvent(display, -1, (origin_x + x) * scale, (origin_y + y) * scale, CurrentTime);
  // Waits until the server has handled the request. False keeps the events already queued; True
  // would discard input that GDK has yet to read. The widget hears of the motion only once the
  // main loop is pumped.
  XSync(display, False);
}

// Acts wherever the pointer stands, so move it first. Each press needs its release, or the server
// goes on treating the button as held in whatever follows.
void real_pointer_button(guint button, bool press) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeButtonEvent(display, button, press ? True : False, CurrentTime);
  XSync(display, False);
}

// Swaps the descriptor itself rather than a stream, so it also catches what libraries, other
// threads and child processes started by `action` write to stderr.
std::string capture_stderr(const std::function<void()>& action) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  char path[] = "/tmp/quendal-stderr-XXXXXX";
  const int file = mkstemp(path);
  dup2(file, STDERR_FILENO);
  action();
  // Text still buffered must reach the file before the descriptor is switched back, or it would
  // land in the real stderr.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  // Both descriptors share one file offset, which the writes left at the end.
  lseek(file, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(file);
  unlink(path);
  return text;
}

namespace {

// A TCP socket bound to an unused loopback port, and the port.
std::pair<base::UniqueFd, int> bound_loopback_socket() {
  // Close-on-exec keeps helper processes from inheriting the socket and holding the port open.
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0, which lets the kernel pick a free one at bind; getsockname then
  // overwrites `address` with the port it picked.
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind on loopback");
  }
  return {std::move(fd), ntohs(address.sin_port)};
}

// Read end first, write end second. Both close on exec; a child keeps an end only by duplicating
// it, as HelperProcess does for its stdout.
std::pair<base::UniqueFd, base::UniqueFd> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {base::UniqueFd(ends[0]), base::UniqueFd(ends[1])};
}

}  // namespace

// The socket closes as this returns, so connections to the port are refused, but nothing reserves
// it: another program could bind it later.
int unused_loopback_port() { return bound_loopback_socket().second; }

// The thread starts last because serve() uses the listener and the stop pipe at once. The socket
// already listens when the constructor returns, so a client may connect straight away and wait in
// the backlog.
LoopbackServer::LoopbackServer(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {
  std::tie(listener_, port_) = bound_loopback_socket();
  if (::listen(listener_.get(), 16) != 0) throw std::runtime_error("cannot listen on loopback");
  std::tie(stop_read_, stop_write_) = make_pipe();
  std::tie(release_read_, release_write_) = make_pipe();
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  (void)!::write(stop_write_.get(), "x", 1);
  // The accepting thread goes first: it alone adds to connections_, so after this join the list is
  // final and can be walked without a lock.
  thread_.join();
  for (auto& connection : connections_) connection.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy, since connection threads may append meanwhile. A head is the request line and
// the header lines, without the blank line that ends them.
std::vector<std::string> LoopbackServer::request_heads() const {
  std::lock_guard lock(lines_mutex_);
  return heads_;
}

std::vector<std::string> LoopbackServer::request_lines() const {
  std::lock_guard lock(lines_mutex_);
  return lines_;
}

// The pipe is never read: once written, it stays readable for every answer that waits.
void LoopbackServer::release() { (void)!::write(release_write_.get(), "x", 1); }

// Waits for `fd` to be readable (or hung up); false when the server is asked to stop first.
bool LoopbackServer::wait_readable(int fd) const {
  pollfd fds[] = {{fd, POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return false;
  }
  // A stop wins even when `fd` is readable too. The stop byte is never read, so it wakes every
  // thread that waits, now or later.
  return !(fds[1].revents & POLLIN);
}

// Gives each connection its own thread, so an answer that is held back or silent does not delay
// the others. The threads are kept until the destructor joins them.
void LoopbackServer::serve() {
  while (wait_readable(listener_.get())) {
    base::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (client) connections_.emplace_back([this, fd = std::move(client)]() mutable { answer(std::move(fd)); });
  }
}

// Serves one request per connection. Leaving early closes the client's socket, because `client` is
// owned here; that is how HangUp works and how a stop ends a waiting answer.
void LoopbackServer::answer(base::UniqueFd client) {
  char buffer[4096];
  // Reads what the client sends until it hangs up or the server stops.
  const auto drain = [&] {
    while (wait_readable(client.get()) && ::read(client.get(), buffer, sizeof buffer) > 0) {
    }
  };
  const auto send_text = [&](const std::string& text) {
    (void)!::send(client.get(), text.data(), text.size(), MSG_NOSIGNAL);
  };
  std::string request;
  // The head may arrive in pieces, so read until the blank line that ends it.
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (!wait_readable(client.get())) return;
    const ssize_t got = ::read(client.get(), buffer, sizeof buffer);
    if (got <= 0) return;  // a spare connection that carried no request
    request.append(buffer, static_cast<std::size_t>(got));
  }
  {
    std::lock_guard lock(lines_mutex_);
    lines_.push_back(request.substr(0, request.find("\r\n")));
    heads_.push_back(request.substr(0, request.find("\r\n\r\n")));
  }
  ++requests_;
  // Cuts out the text between the first two spaces. For "GET /a?x=1 HTTP/1.1" start is 4 and the
  // next space is at 10, giving "/a?x=1"; the query is part of the key looked up in answers_.
  const auto start = request.find(' ') + 1;
  const auto found = answers_.find(request.substr(start, request.find(' ', start) - start));
  if (found == answers_.end()) {
    send_text("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  } else {
    const Answer& answer = found->second;
    if (answer.reply == Reply::Silent) return drain();
    if (answer.reply == Reply::HangUp) return;
    // Held waits before the first byte is sent, UntilReleased between `body` and `rest`.
    if (answer.reply == Reply::Held && !wait_readable(release_read_.get())) return;
    // The "\r\n" after `head` is the blank line that closes the headers, so each header line in
    // `head` must bring its own line end.
    send_text("HTTP/1.1 " + answer.status + "\r\n" + answer.head + "\r\n" + answer.body);
    if (answer.reply == Reply::Stall) return drain();
    if (answer.reply == Reply::UntilReleased) {
      if (!wait_readable(release_read_.get())) return;
      send_text(answer.rest);
    }
  }
  // The end of the answer; what the client still sends is read, so that no reset overtakes it.
  ::shutdown(client.get(), SHUT_WR);
  drain();
}

// Returns once the child has printed a whole line containing `ready_text`, has closed its output,
// or 30 seconds have passed. Only the first case sets ready_line_. argv[0] must be a path, as
// execve does not search PATH.
HelperProcess::HelperProcess(const std::vector<std::string>& argv, const std::string& ready_text,
                             const std::string& log) {
  auto [read_end, write_end] = make_pipe();
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Only calls that are safe between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the parent died before the prctl call, its death signal would never come; a changed
    // parent pid reveals that.
    if (getppid() != parent) _exit(127);
    // The duplicate does not carry the close-on-exec flag, so stdout survives the exec while the
    // pipe's original ends close.
    dup2(write_end.get(), STDOUT_FILENO);
    if (!log.empty()) {
      const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (log_fd >= 0) dup2(log_fd, STDERR_FILENO);
    }
    execve(args[0], args.data(), environ);
    // Reached only if execve failed. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  // While the parent held its own write end, a child that exits early would never show as end of
  // file below.
  write_end = base::UniqueFd();
  output_ = std::move(read_end);
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{output_.get(), POLLIN, 0};
    // The short poll lets the loop look at the deadline even if the child prints nothing.
    if (::poll(&ready, 1, 100) <= 0) continue;
    char c;
    // Reading byte by byte leaves whatever follows the ready line in the pipe.
    if (::read(output_.get(), &c, 1) != 1) break;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.find(ready_text) != std::string::npos) {
      ready_line_ = line;
      break;
    }
    line.clear();
  }
}

HelperProcess::~HelperProcess() {
  // A failed fork leaves -1 here, and kill(-1) would signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

// Lists the files below the data home whose raw bytes contain `text`; text stored compressed or in
// another encoding is not found.
std::vector<std::string> data_files_holding(const std::string& text) {
  std::vector<std::string> found;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A non-empty answer, so that a test expecting no files fails instead of passing without having
  // searched.
  if (!data_home) return {"(no XDG_DATA_HOME)"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           data_home, std::filesystem::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

// Replaces the window that SetUp opened, as the label "main" is reused. The outcome of the destroy
// is ignored, and the new window's load is not waited for.
void EngineTest::open_window_on(const std::string& start_url) {
  (void)application().window_command("main", bridge::WindowAction::Destroy, nlohmann::json::object());
  auto created = application().create_window(main_window_options(start_url));
  ASSERT_TRUE(created.ok()) << created.error();
}

shell::WindowOptions EngineTest::main_window_options(const std::string& start_url) {
  shell::WindowOptions options;
  options.label = "main";
  options.title = "Quendal ERP";
  options.width = 1280;
  options.height = 800;
  options.start_url = start_url;
  return options;
}

void EngineTest::SetUp() {
  auto created = application().create_window(main_window_options(kRefusedStartUrl));
  ASSERT_TRUE(created.ok()) << created.error();
  // Let the refused first load settle before the test navigates.
  bool finished = false;
  const auto handler = g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                          if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                        }),
                                        &finished);
  // The result is ignored: if no end of load is reported within 15 seconds, the test starts
  // anyway.
  pump_until([&] { return finished; }, std::chrono::seconds(15));
  // The handler writes to a local variable, so it must be gone before this function returns.
  g_signal_handler_disconnect(view(), handler);
}

// Covers windows the test opened itself as well as "main", since the next test gets the same
// application. The short pump lets work queued by the closing run.
void EngineTest::TearDown() {
  for (const auto& label : application().window_labels()) {
    (void)application().window_command(label, bridge::WindowAction::Destroy, json::object());
  }
  pump_for(std::chrono::milliseconds(20));
}

// Looked up on each call, so it gives the new view after open_window_on has replaced the window.
WebKitWebView* EngineTest::view() const { return application().webview("main"); }

const gtk::ViewObjects* EngineTest::objects() const { return application().webviews().objects("main"); }

std::string EngineTest::current_uri() const {
  const char* uri = webkit_web_view_get_uri(view());
  return uri ? uri : "";
}

namespace {

// The handler is connected before `start` runs, so no signal of the load can be missed, and is
// removed before the assertion can return, because it points at a local.
void wait_for_load(WebKitWebView* view, const std::function<void()>& start) {
  bool finished = false;
  const auto handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                          if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                        }),
                                        &finished);
  start();
  // The end of a load that this one replaced (a retry of a failed page, for one) also reports
  // "finished": the view is done only when it is loading nothing any more.
  const bool loaded = pump_until([&] { return finished && !webkit_web_view_is_loading(view); });
  g_signal_handler_disconnect(view, handler);
  ASSERT_TRUE(loaded) << "page did not finish loading";
}

// Lives on the heap, shared by the waiting test and the engine's callback, which may come after
// the wait was given up.
struct AsyncOutcome {
  bool done = false;
  std::string text;
};

}  // namespace

// The engine may report the load finished while the document still waits for its "load" event.
constexpr const char* kAwaitDocumentLoad =
    "if (document.readyState !== 'complete')"
    " await new Promise((resolve) => window.addEventListener('load', resolve, {once: true}));";

void EngineTest::load_uri(const std::string& uri) {
  wait_for_load(view(), [&] { webkit_web_view_load_uri(view(), uri.c_str()); });
  run_async(kAwaitDocumentLoad);
}

void EngineTest::load_html(const std::string& html, const std::string& base_uri) {
  wait_for_load(view(), [&] { webkit_web_view_load_html(view(), html.c_str(), base_uri.c_str()); });
  run_async(kAwaitDocumentLoad);
}

// Runs `body` as the body of an async function, so it needs `return` to give a value and may use
// `await`. "return 1 + 1;" comes back as {"value":2} and yields 2; no value yields null; a throw
// yields an object with "rejected". nullopt means only that the time ran out.
std::optional<json> EngineTest::try_run_async(const std::string& body, std::chrono::milliseconds timeout) {
  const std::string wrapped = "try { const value = await (async () => { " + body +
                              " })(); return JSON.stringify({value: value === undefined ? null : value}); }"
                              " catch (reason) { return JSON.stringify({rejected: String(reason)}); }";
  auto* outcome = new AsyncOutcome;
  webkit_web_view_call_async_javascript_function(
      view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<AsyncOutcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          out->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        } else {
          // Failures outside the wrapper's own catch, such as a syntax error in `body`, take the
          // same "rejected" form.
          out->text = json{{"rejected", error ? error->message : "unknown"}}.dump();
          g_clear_error(&error);
        }
        out->done = true;
      },
      outcome);
  // After a timeout the callback may still run and write to the outcome, so freeing it here would
  // leave a dangling pointer.
  if (!pump_until([&] { return outcome->done; }, timeout)) return std::nullopt;  // leaks the outcome on purpose
  const auto parsed = json::parse(outcome->text);
  delete outcome;
  if (parsed.contains("rejected")) return json{{"rejected", parsed["rejected"]}};
  return parsed["value"];
}

// A timeout marks the test as failed but lets it go on with a null value. A rejected script is no
// failure here: the caller gets the "rejected" object and has to compare it.
json EngineTest::run_async(const std::string& body, std::chrono::milliseconds timeout) {
  auto result = try_run_async(body, timeout);
  if (!result) {
    ADD_FAILURE() << "script did not settle: " << body;
    return json();
  }
  return *result;
}

}  // namespace quendal::engine_tests
