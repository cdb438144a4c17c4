// A page's permission requests in the real engine: the ERP's own origin is asked once about
// notifications in the window's bar, the answer is kept and used by the next start, the
// notifications reach a notification service on the private session bus under the app's name,
// and a click on one raises the window; another origin, and every other permission, is refused
// without a bar.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine_fixture.hpp"
#include "gtk/site_permissions.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kAllow = 0;  // the bar's responses, in the order of its buttons
constexpr int kBlock = 1;
constexpr const char* kPageHead = "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
constexpr const char* kPage = "<!doctype html><title>ERP</title><p>ERP</p>";

// tests/fixtures/fake_notifications.py on the private session bus, ended by its PID.
class FakeNotificationService {
 public:
  FakeNotificationService() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::string script = std::string(QUENDAL_SOURCE_DIR) + "/tests/fixtures/fake_notifications.py";
    const char* argv[] = {"/usr/bin/python3", script.c_str(), nullptr};
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec; the service also ends with this process.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      execve(argv[0], const_cast<char**>(argv), environ);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    fcntl(from_, F_SETFL, fcntl(from_, F_GETFL) | O_NONBLOCK);
    EXPECT_TRUE(pump_until([&] { return read_lines(), ready_; }, 30s)) << "the fake service did not start";
  }
  ~FakeNotificationService() {
    close(to_);
    close(from_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  FakeNotificationService(const FakeNotificationService&) = delete;
  FakeNotificationService& operator=(const FakeNotificationService&) = delete;

  // The calls received so far, oldest first.
  const std::vector<json>& calls() {
    read_lines();
    return calls_;
  }
  void command(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  void read_lines() {
    char buffer[4096];
    for (ssize_t got; (got = read(from_, buffer, sizeof buffer)) > 0;) pending_.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
      const std::string line = pending_.substr(0, end);
      if (line == "ready") ready_ = true;
      else calls_.push_back(json::parse(line));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
  bool ready_ = false;
  std::vector<json> calls_;
};

class TempDirectory {
 public:
  TempDirectory() {
    char pattern[] = "/tmp/quendal-permissions-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The words of a bar, then those of its buttons in alphabetical order.
std::vector<std::string> words_of(GtkWidget* bar) {
  std::vector<std::string> words;
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar));
  GList* children = gtk_container_get_children(GTK_CONTAINER(content));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_LABEL(child->data)) words.emplace_back(gtk_label_get_text(GTK_LABEL(child->data)));
  }
  g_list_free(children);
  GtkWidget* actions = gtk_info_bar_get_action_area(GTK_INFO_BAR(bar));
  children = gtk_container_get_children(GTK_CONTAINER(actions));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_BUTTON(child->data)) words.emplace_back(gtk_button_get_label(GTK_BUTTON(child->data)));
  }
  g_list_free(children);
  std::sort(words.begin() + 1, words.end());
  return words;
}

class SitePermissionsEngineTest : public EngineTest {
 protected:
  // Replaces the fixture's window by one whose ERP page is `start_url`, with its web data in
  // `directory` (a context of its own, made afresh as at a start of the program), loaded.
  void open_window_on(const std::string& start_url, const std::filesystem::path& directory) {
    (void)application().window_command("main", bridge::WindowAction::Destroy, json::object());
    auto options = main_window_options(start_url);
    options.data_directory = directory.string();
    auto created = application().create_window(options);
    ASSERT_TRUE(created.ok()) << created.error();
    ASSERT_TRUE(pump_until([&] { return current_uri() == start_url && !webkit_web_view_is_loading(view()); }))
        << "the ERP page did not load: " << current_uri();
  }

  GtkWidget* bar() const { return gtk::notification_bar_for_tests(objects() ? objects()->site_permissions.get() : nullptr); }

  // Starts the page's request for notifications; its answer goes to window.answer.
  void request_notifications() {
    run_async("window.answer = null; Notification.requestPermission().then(a => { window.answer = a; }); return 1;");
  }
  json answer() { return run_async("return window.answer;"); }
};

TEST_F(SitePermissionsEngineTest, TheErpIsAskedOnceItsAnswerIsKeptAndUsedByTheNextStart) {
  FakeNotificationService service;
  LoopbackServer server({{"/erp", {kPageHead, kPage}}});
  const std::string erp = server.url("/erp");
  const std::string origin = erp.substr(0, erp.size() - std::string("/erp").size());
  const struct {
    const char* name;
    int response;
    const char* permission;
    const char* stored;
    // What Notification.permission and the permission query read at the next start. The engine
    // told that an origin may not show notifications still reads "default" and "prompt" there
    // (it answers the query itself), yet refuses the origin's request at once.
    const char* permission_next_start;
    const char* query_next_start;
  } cases[] = {
      {"Allow", kAllow, "granted", "allow ", "granted", "granted"},
      {"Block", kBlock, "denied", "block ", "default", "prompt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory first;
    open_window_on(erp, first.path());
    EXPECT_EQ(run_async("return Notification.permission;"), "default");
    EXPECT_EQ(run_async("return (await navigator.permissions.query({name: 'notifications'})).state;"), "prompt");

    request_notifications();
    ASSERT_TRUE(pump_until([&] { return bar() != nullptr; })) << "no question";
    EXPECT_EQ(words_of(bar()), (std::vector<std::string>{"The ERP wants to show notifications", "Allow", "Block"}));
    request_notifications();  // asked again before the user chose: the same question answers both
    gtk_info_bar_response(GTK_INFO_BAR(bar()), c.response);
    ASSERT_TRUE(pump_until([&] { return answer() == c.permission; })) << answer();
    EXPECT_EQ(bar(), nullptr);

    const auto kept = first.path() / "notification-permissions";
    const std::string text = read_text(kept);
    EXPECT_NE(text.find("\n" + std::string(c.stored) + origin + "\n"), std::string::npos) << text;
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    if (c.response == kAllow) {
      run_async(R"(window.clicked = false;
        window.shown = new Notification("Export ready", {body: "invoices <b>2027</b> & more"});
        window.shown.onclick = () => { window.clicked = true; };
        return 1;)");
      ASSERT_TRUE(pump_until([&] { return !service.calls().empty(); })) << "nothing reached the desktop";
      const json shown = service.calls().back();
      EXPECT_EQ(shown["call"], "Notify");
      EXPECT_EQ(shown["app_name"], "Quendal ERP");
      EXPECT_EQ(shown["app_icon"], "com.quendal.erp");
      EXPECT_EQ(shown["hints"]["desktop-entry"], "com.quendal.erp");
      EXPECT_EQ(shown["summary"], "Export ready");
      EXPECT_EQ(shown["body"], "invoices &lt;b&gt;2027&lt;/b&gt; &amp; more");
      EXPECT_EQ(shown["actions"], (json{"default", "Open"}));

      // The window was put away; the click on the notification brings it back, and the page hears it.
      GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view()));
      gtk_widget_hide(window);
      ASSERT_FALSE(gtk_widget_get_visible(window));
      service.command("click " + std::to_string(shown["id"].get<int>()));
      EXPECT_TRUE(pump_until([&] { return gtk_widget_get_visible(window) && run_async("return window.clicked;") == true; }))
          << "the click did not raise the window";

      // The page's own close takes it off the desktop.
      const auto before = service.calls().size();
      run_async("window.shown.close(); return 1;");
      EXPECT_TRUE(pump_until([&] { return service.calls().size() > before; }));
      EXPECT_EQ(service.calls().back(), (json{{"call", "CloseNotification"}, {"id", shown["id"]}}));

      // Closed on the desktop: the page hears it, and nothing is sent back. The calls of one
      // connection arrive in order, so a close sent back would come before the next Notify.
      const auto show = [&](const char* title) {
        const auto count = service.calls().size();
        run_async("window.heardClose = false; window.shown = new Notification('" + std::string(title) +
                  "'); window.shown.onclose = () => { window.heardClose = true; }; return 1;");
        EXPECT_TRUE(pump_until([&] { return service.calls().size() > count; }));
        return service.calls().back();
      };
      const json posted = show("Posting done");
      ASSERT_EQ(posted["summary"], "Posting done");
      service.command("close " + std::to_string(posted["id"].get<int>()));
      EXPECT_TRUE(pump_until([&] { return run_async("return window.heardClose;") == true; }))
          << "the page did not hear it";
      const json next = show("Next");
      EXPECT_EQ(next["call"], "Notify") << next.dump();
      EXPECT_EQ(next["summary"], "Next");
    }

    // The next start: a new context over a data directory holding the kept answer.
    TempDirectory next;
    std::filesystem::copy_file(kept, next.path() / "notification-permissions");
    open_window_on(erp, next.path());
    EXPECT_EQ(run_async("return Notification.permission;"), c.permission_next_start);
    EXPECT_EQ(run_async("return (await navigator.permissions.query({name: 'notifications'})).state;"),
              c.query_next_start);
    request_notifications();
    ASSERT_TRUE(pump_until([&] { return answer() == c.permission; })) << answer();
    EXPECT_EQ(bar(), nullptr) << "asked again";
  }
}

TEST_F(SitePermissionsEngineTest, AnotherOriginIsRefusedWithoutAQuestion) {
  LoopbackServer erp_server({{"/erp", {kPageHead, kPage}}});
  LoopbackServer other_server({{"/other", {kPageHead, kPage}}});
  TempDirectory directory;
  open_window_on(erp_server.url("/erp"), directory.path());
  load_uri(other_server.url("/other"));
  const int refused = gtk::refused_permissions_for_tests("notifications");
  request_notifications();
  ASSERT_TRUE(pump_until([&] { return answer() == "denied"; })) << answer();
  EXPECT_EQ(bar(), nullptr);
  EXPECT_EQ(gtk::refused_permissions_for_tests("notifications"), refused + 1);
  EXPECT_EQ(run_async("return (await navigator.permissions.query({name: 'notifications'})).state;"), "denied");
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "notification-permissions")) << "an answer was kept";
}

TEST_F(SitePermissionsEngineTest, EveryOtherPermissionIsRefusedWithoutAQuestion) {
  LoopbackServer server({{"/erp", {kPageHead, kPage}}});
  TempDirectory directory;
  open_window_on(server.url("/erp"), directory.path());
  // The machine has no camera or microphone; without devices the engine fails a request before
  // it asks. The engine's stand-in devices make it ask.
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view()), TRUE);
  const struct {
    const char* kind;
    const char* ask;  // resolves with what the page was told
    json told;
  } cases[] = {
      {"geolocation",
       "return await new Promise(r => navigator.geolocation.getCurrentPosition(() => r('allowed'), e => r(e.code)));",
       json(1)},  // PERMISSION_DENIED
      {"user-media",
       "try { await navigator.mediaDevices.getUserMedia({audio: true, video: true}); return 'allowed'; }"
       " catch (e) { return e.name; }",
       json("NotAllowedError")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const int refused = gtk::refused_permissions_for_tests(c.kind);
    EXPECT_EQ(run_async(c.ask), c.told);
    EXPECT_EQ(gtk::refused_permissions_for_tests(c.kind), refused + 1) << "not refused by the program";
    EXPECT_EQ(bar(), nullptr);
  }
  // A page that asks first what it would be told hears the same.
  for (const char* name : {"geolocation", "camera", "microphone"}) {
    EXPECT_EQ(run_async("return (await navigator.permissions.query({name: '" + std::string(name) + "'})).state;"),
              "denied")
        << name;
  }
}

}  // namespace
}  // namespace quendal::engine_tests
