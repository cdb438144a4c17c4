// Recovery in the real engine, against real servers on loopback: one that accepts and never
// answers, one that holds its answer after the first piece, the demo ERP with the pinned
// certificate and with a fresh one, and the engine's network process killed by its PID.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine_fixture.hpp"
#include "gtk/recovery.hpp"
#include "shell/engine_processes.hpp"
#include "shell/recovery.hpp"

extern char** environ;

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kLocalPage = "quendal://localhost/index.html";

// What a page of the loopback server is: its head, and a first piece larger than what the engine
// reads before it looks at a response (its content sniffing waits for 512 bytes), so that the
// answer has started with it.
constexpr const char* kPageHead = "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
const std::string kFirstPiece = "<!doctype html><html><body><!-- " + std::string(1024, '.') + " --><p>first piece</p>";
constexpr const char* kLastPiece = "<p id=\"last\">last piece</p></body></html>";

// The demo ERP on `port` with the certificate kept in `cert_dir` (made there when missing),
// logging every request to a file; ended by its PID.
class DemoErp {
 public:
  DemoErp(int port, const std::filesystem::path& cert_dir, const std::filesystem::path& log)
      : log_(log),
        process_({"/usr/bin/python3", std::string(QUENDAL_SOURCE_DIR) + "/tools/demo_erp.py", "--port",
                  std::to_string(port), "--cert-dir", cert_dir.string(), "--verbose"},
                 "listening", log.string()) {
    EXPECT_NE(process_.ready_line(), "") << "the demo ERP did not start";
  }

  // The requests it has answered, one line each ("GET /home HTTP/1.1" …).
  std::vector<std::string> requests() const {
    std::ifstream file(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      if (line.find("\"GET ") != std::string::npos || line.find("\"POST ") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

 private:
  std::filesystem::path log_;
  HelperProcess process_;
};

class RecoveryEngineTest : public EngineTest {
 protected:
  // The main web view's recovery, as the view's record holds it; null once the record is gone.
  gtk::Recovery* recovery() const { return objects() ? objects()->recovery.get() : nullptr; }

  // The text of the element `id` of the page, or nothing (no such element, no page yet).
  std::optional<std::string> text_of(const std::string& id) {
    const auto value = try_run_async("const e = document.getElementById(" + json(id).dump() +
                                         "); return e ? e.textContent : null;",
                                     2s);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }

  // Waits for our page with `title` and returns it.
  void wait_for_error_page(const std::string& title, std::chrono::milliseconds timeout = 30s) {
    std::string seen;
    const bool shown = pump_until([&] {
      seen = text_of("recovery-title").value_or("");
      return seen == title;
    }, timeout);
    ASSERT_TRUE(shown) << "no error page titled \"" << title << "\"; last seen \"" << seen << "\" ("
                       << run_async("return document.getElementById('recovery')?.dataset.kind ?? null;") << ") at "
                       << current_uri();
  }

  // The words of the waiting bar, or "" when none is shown.
  std::string waiting_bar_text() {
    GtkWidget* bar = gtk::waiting_bar_for_tests(recovery());
    if (!bar) return "";
    GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar));
    GList* children = gtk_container_get_children(GTK_CONTAINER(content));
    std::string text = children && GTK_IS_LABEL(children->data) ? gtk_label_get_text(GTK_LABEL(children->data)) : "";
    g_list_free(children);
    return text;
  }

  // Loads a page of `server` at `path` with a form that posts to `action`, and sends it.
  void send_form(const LoopbackServer& server, const std::string& path, const std::string& action) {
    load_html("<!doctype html><p id=\"form-page\">the form</p><form method=\"post\" action=\"" + action +
                  "\"><input name=\"amount\" value=\"12.50\"></form>",
              server.url(path));
    run_async("setTimeout(() => document.forms[0].submit(), 0); return true;");
  }

  // The POSTs the server has read.
  static int posts(const LoopbackServer& server) {
    int count = 0;
    for (const auto& line : server.request_lines()) count += line.rfind("POST ", 0) == 0;
    return count;
  }

  // Where our page's "Back to the ERP" leads ("" when it is hidden), or "(none)" off our page.
  std::string back_url() {
    const auto url = run_async("return document.getElementById('recovery-back')?.dataset.url ?? null;");
    return url.is_string() ? url.get<std::string>() : "(none)";
  }

  // Kills the engine's network process by its PID and waits until a new one has served a page.
  // The first navigation after the crash may be replaced by the engine with a reload of the
  // page before it: the test's own loads come after that.
  void restart_network_process() {
    const auto network_processes = [] {
      return shell::descendant_processes_named(getpid(), shell::kNetworkProcessName);
    };
    const auto found = network_processes();
    ASSERT_FALSE(found.empty()) << "no network process";
    for (const pid_t pid : found) kill(pid, SIGKILL);
    ASSERT_TRUE(pump_until([&] { return network_processes().empty(); }, 10s));
    LoopbackServer page({{"/after-the-crash", {kPageHead, kFirstPiece + kLastPiece}}});
    // The first load after the crash may end in the engine's internal error: loaded again.
    for (int attempt = 0; attempt < 5; ++attempt) {
      load_uri(page.url("/after-the-crash"));
      if (text_of("last")) break;
    }
    ASSERT_EQ(text_of("last"), "last piece") << "no page after the network process ended, at " << current_uri();
  }
};

// The glue hands the shell a failed load's domain by its quark's name.
TEST(RecoveryGlue, TheErrorDomainsAreNamedAsTheEngineNamesThem) {
  namespace e = shell::load_errors;
  const std::pair<GQuark, std::string_view> domains[] = {
      {WEBKIT_NETWORK_ERROR, e::kWebKitNetwork}, {WEBKIT_POLICY_ERROR, e::kWebKitPolicy},
      {WEBKIT_PLUGIN_ERROR, e::kWebKitPlugin},   {WEBKIT_DOWNLOAD_ERROR, e::kWebKitDownload},
      {G_IO_ERROR, e::kGioIo},                   {G_RESOLVER_ERROR, e::kGioResolver},
  };
  for (const auto& [quark, name] : domains) EXPECT_EQ(g_quark_to_string(quark), name);
}

TEST_F(RecoveryEngineTest, AGetWithoutAnAnswerShowsTheWaitThenOurPageAtTheLimitAndIsNotRetried) {
  LoopbackServer server({{"/login", {.reply = LoopbackServer::Reply::Silent}}});
  open_window_on(server.url("/login"));
  gtk::set_recovery_waits_for_tests(recovery(), 3s, 200ms);
  webkit_web_view_load_uri(view(), server.url("/login").c_str());

  std::string shown;
  ASSERT_TRUE(pump_until([&] {
    shown = waiting_bar_text();
    return !shown.empty();
  })) << "no waiting bar";
  EXPECT_EQ(shown.rfind("Waiting for the ERP server (127.0.0.1:", 0), 0u) << shown;
  wait_for_error_page("The ERP server is not answering");
  EXPECT_EQ(current_uri(), server.url("/login"));
  EXPECT_EQ(waiting_bar_text(), "");
  EXPECT_EQ(text_of("recovery-host"), "127.0.0.1:" + server.url("").substr(server.url("").rfind(':') + 1));
  EXPECT_EQ(text_of("recovery-action"), "Try again");
  EXPECT_EQ(text_of("recovery-note"), "");
  EXPECT_EQ(back_url(), "");
  // The server's name reads as text, not as a link.
  EXPECT_EQ(run_async("const color = (id) => getComputedStyle(document.getElementById(id)).color;"
                      "return color('recovery-host') === color('recovery-detail');"),
            true);
  // The server may still be working on it: nothing asks again by itself.
  EXPECT_FALSE(gtk::retry_due_for_tests(recovery()));
}

TEST_F(RecoveryEngineTest, AnAnswerThatHasStartedStreamingIsNotCut) {
  // The answer's head and first piece come at once, the rest only when the test lets it.
  LoopbackServer server({{"/report", {kPageHead, kFirstPiece, LoopbackServer::Reply::UntilReleased, kLastPiece}}});
  // Long enough that a loaded machine's response decision comes well within it: a late decision
  // would rightly be cut, and the test would fail for the machine's speed.
  constexpr auto kWait = 8s;
  gtk::set_recovery_waits_for_tests(recovery(), kWait, kWait);
  // Whether the main frame's response decision came: after the recovery's own handler has seen it.
  bool decided = false;
  const auto handler = g_signal_connect(
      view(), "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer seen) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
            webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
          *static_cast<bool*>(seen) = true;
        }
        return FALSE;
      }),
      &decided);
  webkit_web_view_load_uri(view(), server.url("/report").c_str());
  ASSERT_TRUE(pump_until([&] { return decided; })) << "no response decision";
  g_signal_handler_disconnect(view(), handler);
  // The answer has started: the wait for a response is over, so that nothing cuts the load,
  // however long its rest takes.
  EXPECT_TRUE(pump_until([&] { return !gtk::response_wait_running_for_tests(recovery()); }))
      << "the response limit still runs for an answer that has started";
  EXPECT_TRUE(webkit_web_view_is_loading(view()));
  server.release();
  ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(view()); }));
  EXPECT_EQ(text_of("last"), "last piece") << run_async("return document.getElementById('recovery')?.dataset.kind ?? null;")
                                           << text_of("recovery-detail").value_or("");
  EXPECT_EQ(text_of("recovery-title"), std::nullopt);
}

// A month-end posting that the server answers after our limit for a GET: the wait is shown and
// the form's answer arrives; the server gets the form once.
TEST_F(RecoveryEngineTest, AFormWhoseAnswerTakesLongerThanTheLimitIsShownWaitingAndNeverCut) {
  LoopbackServer server({{"/posting", {kPageHead, kFirstPiece + "<p id=\"last\">posted</p>", LoopbackServer::Reply::Held}}});
  constexpr auto kLimit = 1s;
  gtk::set_recovery_waits_for_tests(recovery(), kLimit, 200ms);
  send_form(server, "/month-end", "/posting");
  ASSERT_TRUE(pump_until([&] { return !waiting_bar_text().empty(); })) << "no waiting bar";
  EXPECT_NE(waiting_bar_text().find("Waiting for 127.0.0.1:"), std::string::npos) << waiting_bar_text();
  // Past the limit for a GET by a margin: a form is still waiting, the bar's count going on.
  const auto past_the_limit = std::chrono::steady_clock::now() + kLimit + 1500ms;
  pump_until([&] { return std::chrono::steady_clock::now() > past_the_limit; }, kLimit + 3s);
  EXPECT_TRUE(webkit_web_view_is_loading(view()));
  EXPECT_EQ(text_of("recovery-title"), std::nullopt);
  EXPECT_FALSE(waiting_bar_text().empty());

  server.release();
  ASSERT_TRUE(pump_until([&] { return text_of("last") == "posted"; })) << "no answer, at " << current_uri();
  EXPECT_EQ(waiting_bar_text(), "");
  EXPECT_EQ(posts(server), 1);
}

// The two ways a form's answer never comes: the server hangs up, the user stops it. Either way
// our page says so, goes back to the form, and nothing is sent again.
TEST_F(RecoveryEngineTest, AFormWhoseAnswerNeverComesSaysSoAndIsNeverSentAgain) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped on the bar" : "the server hangs up");
    LoopbackServer server(
        {{"/posting", {kPageHead, "", stopped ? LoopbackServer::Reply::Held : LoopbackServer::Reply::HangUp}}});
    gtk::set_recovery_waits_for_tests(recovery(), 1s, 200ms);
    send_form(server, "/invoice", "/posting");
    if (stopped) {
      GtkWidget* bar = nullptr;
      ASSERT_TRUE(pump_until([&] { return (bar = gtk::waiting_bar_for_tests(recovery())) != nullptr; })) << "no bar";
      gtk_info_bar_response(GTK_INFO_BAR(bar), 0);  // its only button, "Stop"
    }
    wait_for_error_page("The form may or may not have been received");
    EXPECT_EQ(current_uri(), server.url("/posting"));
    const std::string detail = text_of("recovery-detail").value_or("");
    EXPECT_NE(detail.find(stopped ? "was stopped before" : "ended before it answered"), std::string::npos) << detail;
    EXPECT_EQ(text_of("recovery-action"), "Back");
    EXPECT_EQ(text_of("recovery-back"), "Back to the ERP");  // the loopback server is not the fixture's ERP
    EXPECT_EQ(back_url(), kRefusedStartUrl);
    EXPECT_FALSE(gtk::retry_due_for_tests(recovery()));
    EXPECT_EQ(posts(server), 1);
    EXPECT_EQ(server.requests(), 1) << "the form's address was loaded again";

    // "Back" returns to the form.
    run_async("document.getElementById('recovery-action').click(); return true;");
    ASSERT_TRUE(pump_until([&] { return text_of("form-page") == "the form"; })) << "not back at the form: " << current_uri();
    EXPECT_EQ(posts(server), 1);
    server.release();
  }
}

TEST_F(RecoveryEngineTest, ARedirectLoopEndsAtOurPageAndIsNotRetried) {
  const std::string self_redirect = "Location: /loop\r\nContent-Length: 0\r\nConnection: close\r\n";
  LoopbackServer server({{"/loop", {.head = self_redirect, .status = "302 Found"}}});
  open_window_on(server.url("/loop"));
  ASSERT_TRUE(pump_until([&] { return text_of("recovery-title").has_value(); })) << "no page of ours";
  const int requests = server.requests();
  EXPECT_GT(requests, 1);
  EXPECT_FALSE(gtk::retry_due_for_tests(recovery()));
  EXPECT_EQ(text_of("recovery-note"), "");
}

// Browsers keep a "%" that starts no escape as it is, and so does the engine's address.
TEST_F(RecoveryEngineTest, AnErpAddressWithARawPercentSignIsTheErps) {
  const std::string login = "https://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/login?d=50%";
  open_window_on(login);
  wait_for_error_page("The ERP server cannot be reached");
  EXPECT_EQ(back_url(), "");
  EXPECT_TRUE(pump_until([&] { return gtk::retry_due_for_tests(recovery()); }));
}

TEST_F(RecoveryEngineTest, AnotherHostsPageSaysThisPageAndLeadsBackToTheErp) {
  // An ERP on a port where nothing listens (the fixture's port 9 is one the engine refuses to
  // navigate to from a page).
  const std::string login = "https://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/login";
  open_window_on(login);
  wait_for_error_page("The ERP server cannot be reached");
  webkit_web_view_load_uri(view(), "https://erp-login.evil.invalid/");
  wait_for_error_page("This page cannot be reached");
  EXPECT_EQ(text_of("recovery-host"), "erp-login.evil.invalid");
  EXPECT_NE(text_of("recovery-detail").value_or("").find("erp-login.evil.invalid"), std::string::npos);
  EXPECT_EQ(text_of("recovery-back"), "Back to the ERP");
  EXPECT_EQ(back_url(), login);
  // "Back to the ERP" goes to the start page: the ERP's own page, unreachable here.
  run_async("document.getElementById('recovery-back').click();");
  wait_for_error_page("The ERP server cannot be reached");
  EXPECT_EQ(current_uri(), login);
  EXPECT_EQ(back_url(), "");
}

std::filesystem::path pinned_certificate_file() { return QUENDAL_ERP_CERTIFICATE_FILE; }

TEST_F(RecoveryEngineTest, AfterTheNetworkProcessEndsThePinHoldsOnlyForThePinnedCertificateOnThePinnedHost) {
  if (pinned_certificate_file().empty()) GTEST_SKIP() << "this build pins no certificate";
  const std::filesystem::path dir = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "recovery-pin";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "fresh");
  const int port = unused_loopback_port();
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  // Waits for a page of the demo ERP's own (our page has no status line).
  const auto wait_for_erp_page = [&](const std::string& url, const std::string& status) {
    webkit_web_view_load_uri(view(), url.c_str());
    ASSERT_TRUE(pump_until([&] { return text_of("status").value_or("").rfind(status, 0) == 0; }, 30s))
        << "no page of the ERP at " << url << ", now at " << current_uri();
    ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(view()); }));
  };
  open_window_on(base + "/login");
  {
    DemoErp erp(port, pinned_certificate_file().parent_path(), dir / "pinned.log");
    wait_for_erp_page(base + "/set-cookie-page", "Cookie erp_preference set.");

    // The new network process honours the pin for the pinned host again.
    restart_network_process();
    wait_for_erp_page(base + "/home", "Not signed in.");
    EXPECT_NE(erp.requests().back().find("\"GET /home"), std::string::npos) << erp.requests().back();

    // The same server under another name: its certificate is the pinned one, the host is not.
    restart_network_process();
    const auto before = erp.requests();
    // A web process the engine had started before the crash may still end its first load in
    // an internal error; such a page is tried again as its user would.
    const std::string other_name = "https://localhost:" + std::to_string(port) + "/home";
    std::string detail;
    for (int attempt = 0; attempt < 3 && detail.find("could not be verified") == std::string::npos; ++attempt) {
      load_uri(other_name);
      wait_for_error_page("This page cannot be reached");
      detail = text_of("recovery-detail").value_or("");
    }
    EXPECT_NE(detail.find("could not be verified"), std::string::npos) << detail;
    EXPECT_EQ(erp.requests(), before);
  }
  // The ERP's own address served with a fresh certificate: nothing reaches that server.
  restart_network_process();
  DemoErp impostor(port, dir / "fresh", dir / "fresh.log");
  webkit_web_view_load_uri(view(), (base + "/home").c_str());
  wait_for_error_page("The ERP server could not be verified");
  EXPECT_EQ(back_url(), "");
  EXPECT_TRUE(impostor.requests().empty()) << impostor.requests().front();
}

// The print dialog's reference keeps a view alive past its window: the view's recovery ends
// with the window, and neither the retry that was due nor the network coming back reaches it.
TEST_F(RecoveryEngineTest, AViewKeptAliveAfterItsWindowIsDestroyedIsLeftAlone) {
  const std::string login = "https://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/login";
  open_window_on(login);
  wait_for_error_page("The ERP server cannot be reached");
  ASSERT_TRUE(pump_until([&] { return gtk::retry_due_for_tests(recovery()); }));
  // The view's recovery is the only listener to the network in this process.
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  const guint changed = g_signal_lookup("network-changed", G_TYPE_NETWORK_MONITOR);
  ASSERT_TRUE(g_signal_has_handler_pending(monitor, changed, 0, FALSE));

  const auto kept = base::g_object_ptr<WebKitWebView>::retain(view());
  (void)application().window_command("main", bridge::WindowAction::Destroy, json::object());
  EXPECT_FALSE(gtk::retry_due_for_tests(recovery()));
  EXPECT_FALSE(g_signal_has_handler_pending(monitor, changed, 0, FALSE));

  int loads = 0;
  g_signal_connect(kept.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gpointer count) {
                     ++*static_cast<int*>(count);
                   }),
                   &loads);
  const std::string reported = capture_stderr([&] {
    g_signal_emit_by_name(monitor, "network-changed", TRUE);
    // A load that the change would start is posted at the default idle priority: a lower one
    // runs after it.
    bool drained = false;
    g_idle_add_full(G_PRIORITY_LOW, +[](gpointer done) -> gboolean {
      *static_cast<bool*>(done) = true;
      return G_SOURCE_REMOVE;
    }, &drained, nullptr);
    ASSERT_TRUE(pump_until([&] { return drained; }));
  });
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(reported, "");
  g_signal_handlers_disconnect_by_data(kept.get(), &loads);
}

// Both ways of leaving our page: to a local page, and back in history.
TEST_F(RecoveryEngineTest, TheErpComingBackDoesNotTakeTheUserBackFromWhereTheyWent) {
  for (const bool back_in_history : {false, true}) {
    SCOPED_TRACE(back_in_history ? "back in history" : "to a local page");
    const std::string login = "https://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/login";
    open_window_on(login);
    wait_for_error_page("The ERP server cannot be reached");  // nothing listens on the port
    ASSERT_TRUE(pump_until([&] { return gtk::retry_due_for_tests(recovery()); }));
    if (back_in_history) {
      load_uri(kLocalPage);
      webkit_web_view_load_uri(view(), login.c_str());
      wait_for_error_page("The ERP server cannot be reached");
    }
    if (back_in_history) {
      webkit_web_view_go_back(view());
    } else {
      webkit_web_view_load_uri(view(), kLocalPage);
    }
    ASSERT_TRUE(pump_until([&] { return current_uri() == kLocalPage && !webkit_web_view_is_loading(view()); }));
    // Only a due retry brings the ERP page back, off its timer or when the network comes back:
    // none is due, so the ERP coming back leaves the user where they are. (The unit table has
    // the transitions; waiting here for a retry that never comes would show nothing more.)
    EXPECT_FALSE(gtk::retry_due_for_tests(recovery()));
  }
}

}  // namespace
}  // namespace quendal::engine_tests
