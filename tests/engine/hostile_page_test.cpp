// A hostile page against the real engine: what it sends must neither end the program nor make
// it hold memory without bound, and a remote page still gets no command. Memory is measured as
// resident set size from /proc/PID/status: VmRSS of this process (the UI process: the engine
// tests run the application in-process) and of the web processes, which are this process's
// children named WebKitWebProcess; VmHWM, reset through /proc/self/clear_refs, gives the UI
// process's peak over one call. Bounds are generous: they sit well below what the faults cost.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/channel.hpp"
#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

constexpr const char* kAppPage = "quendal://localhost/index.html";
constexpr long kMiB = 1024;  // in KiB, the unit of /proc/PID/status

// A value in KiB from /proc/PID/status ("VmRSS", "VmHWM"); 0 when the process is gone.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// This process's web processes: children whose command name starts with "WebKitWebProc".
std::vector<pid_t> web_processes() {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // pid (comm) state ppid …; comm may hold spaces, so read from the last ")".
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const auto comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && comm.rfind("WebKitWebProc", 0) == 0) pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

long web_processes_rss_kib() {
  long total = 0;
  for (const auto pid : web_processes()) total += status_kib(pid, "VmRSS");
  return total;
}

class HostilePageTest : public EngineTest {
 protected:
  void load_remote(const std::string& head = "") {
    load_html("<html><head>" + head + "</head><body>ERP</body></html>", std::string(kRemoteBase) + "login");
  }
  // A command the remote page may never run: the program is alive and still refuses it.
  void expect_alive_and_refusing() {
    EXPECT_EQ(run_async("return await window.__BRIDGE_INTERNALS__.invoke('greet', {name: 'Ada'});"),
              (json{{"rejected", "Command greet not allowed by ACL"}}));
  }
};

// The transport sends what JSON.stringify gives; a page that replaces JSON.stringify puts any
// text it likes into a call that carries the right key.
const std::string kForgedBody =
    "const stringify = JSON.stringify;"
    "const forged = (text) => { JSON.stringify = () => text; };"
    "const restore = () => { JSON.stringify = stringify; };";

TEST_F(HostilePageTest, NumbersBeyondADoubleGetTheReadersError) {
  load_remote();
  const auto outcome = run_async(
      kForgedBody +
      "const errors = []; console.error = (e) => errors.push(String(e));"
      "window.webkit.messageHandlers.ipc.postMessage('1e400');"
      "window.webkit.messageHandlers.ipc.postMessage('{\"cmd\":\"greet\",\"callback\":1,\"error\":2,"
      "\"payload\":1e400,\"__BRIDGE_INVOKE_KEY__\":\"x\"}');"
      "forged('8E555');"
      "let ipc; try { ipc = await window.__BRIDGE_INTERNALS__.invoke('greet', {}); } catch (e) { ipc = String(e); }"
      "restore();"
      "await new Promise((r) => setTimeout(r, 300));"
      "return {ipc, errors};");
  EXPECT_TRUE(outcome["ipc"].get<std::string>().starts_with("[json.exception.out_of_range.406] number overflow"))
      << outcome.dump();
  ASSERT_EQ(outcome["errors"].size(), 2u) << outcome.dump();
  for (const auto& error : outcome["errors"]) {
    EXPECT_TRUE(error.get<std::string>().starts_with("[json.exception.out_of_range.406]")) << error;
  }
  expect_alive_and_refusing();
}

TEST_F(HostilePageTest, DeepNestingIsRefusedOverBothTransports) {
  load_remote();
  const auto outcome = run_async(
      kForgedBody +
      "const deep = '['.repeat(60000) + ']'.repeat(60000);"
      "const errors = []; console.error = (e) => errors.push(String(e));"
      "window.webkit.messageHandlers.ipc.postMessage('{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":' +"
      " deep + ',\"__BRIDGE_INVOKE_KEY__\":\"x\"}');"
      "forged(deep);"
      "let ipc; try { ipc = await window.__BRIDGE_INTERNALS__.invoke('greet', {}); } catch (e) { ipc = String(e); }"
      "restore();"
      "await new Promise((r) => setTimeout(r, 300));"
      "return {ipc, errors};");
  EXPECT_EQ(outcome["ipc"], "JSON nested deeper than 512 levels");
  EXPECT_EQ(outcome["errors"], (json{"JSON nested deeper than 512 levels"}));
  expect_alive_and_refusing();
}

// Requests with a wrong key are released at once (the page sees a failed load and no answer of
// the command), so their bodies do not pile up in either process.
TEST_F(HostilePageTest, WrongKeyRequestsAreReleasedWithTheirBodies) {
  load_remote();
  run_async("return 0;");  // the web process is up
  const long ui_before = status_kib(getpid(), "VmRSS");
  const long web_before = web_processes_rss_kib();
  std::optional<json> outcome;
  const auto written = capture_stderr([&] {
    outcome = try_run_async(
        "const body = new Uint8Array(1024 * 1024).fill(65); const key = 'K'.repeat(10000);"
        "let failed = 0, answered = 0;"
        "for (let round = 0; round < 10; round++) {"
        "  const batch = [];"
        "  for (let i = 0; i < 20; i++) batch.push(fetch('ipc://localhost/greet', {method: 'POST', body, headers: {"
        "    'Content-Type': 'application/octet-stream', 'Bridge-Callback': '1', 'Bridge-Error': '2',"
        "    'Bridge-Invoke-Key': key}}).then(() => answered++, () => failed++));"
        "  await Promise.all(batch);"
        "}"
        "return {failed, answered};",
        std::chrono::seconds(60));
  });
  ASSERT_TRUE(outcome.has_value()) << "wrong-key requests are still held by the engine";
  EXPECT_EQ(*outcome, (json{{"failed", 200}, {"answered", 0}}));
  pump_for(std::chrono::milliseconds(500));
  const long ui_growth = status_kib(getpid(), "VmRSS") - ui_before;
  const long web_growth = web_processes_rss_kib() - web_before;
  std::printf("measured: after 200 wrong-key POSTs of 1 MiB the UI process grew by %ld MiB, the web processes by %ld MiB\n",
              ui_growth / kMiB, web_growth / kMiB);
  // 200 MiB were sent; holding them would show as at least that much in each process.
  EXPECT_LT(ui_growth, 100 * kMiB) << "UI process grew by " << ui_growth / kMiB << " MiB";
  EXPECT_LT(web_growth, 100 * kMiB) << "web processes grew by " << web_growth / kMiB << " MiB";

  // One short, printable line per call, however long the key.
  std::istringstream lines(written);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    if (line.find("wrong invoke key") == std::string::npos) continue;
    ++count;
    EXPECT_LT(line.size(), 300u) << line.substr(0, 300);
  }
  EXPECT_EQ(count, 200);
  expect_alive_and_refusing();
}

// A body over the cap is refused before it is read in full: the UI process's peak stays near
// the engine's own copies of the body, with none of ours on top.
TEST_F(HostilePageTest, ABodyOverTheCapIsRefusedBeforeItIsRead) {
  load_remote();
  std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM starts again from VmRSS
  const long ui_before = status_kib(getpid(), "VmRSS");
  const auto outcome = run_async(
      "let body = new Uint8Array(257 * 1024 * 1024);"
      "try { await window.__BRIDGE_INTERNALS__.invoke('plugin:test|echo', body); return 'answered'; }"
      "catch (e) { return String(e); } finally { body = null; }",
      std::chrono::seconds(60));
  EXPECT_EQ(outcome, "body larger than 268435456 bytes");
  const long peak_growth = status_kib(getpid(), "VmHWM") - ui_before;
  std::printf("measured: a 257 MiB body raised the UI process's peak by %ld MiB\n", peak_growth / kMiB);
  // The engine holds the body about twice (some 514 MiB), and the reader at most the cap
  // (256 MiB) before it refuses; reading it all, grown by doubling, took the peak past 1.2 GiB.
  EXPECT_LT(peak_growth, 1024 * kMiB) << "UI process peak grew by " << peak_growth / kMiB << " MiB";
  expect_alive_and_refusing();
}

// With every random draw alike, ids still never collide: each call settles once, with its
// own answer.
TEST_F(HostilePageTest, CallbackIdsStayDistinctWhenDrawsCollide) {
  load_uri(kAppPage);
  const auto outcome = try_run_async(
      "crypto.getRandomValues = (array) => array.fill(7);"
      "const invoke = window.__BRIDGE__.core.invoke; const calls = [];"
      "for (let i = 0; i < 400; i++) {"
      "  calls.push(i % 2 ? invoke('greet', {name: 'n' + i}).then((v) => v === 'Hello, n' + i + '! You\\'ve been "
      "greeted from C++!', () => false)"
      "               : invoke('greet', {name: i}).then(() => false, (e) => String(e).includes('integer `' + i + '`')));"
      "}"
      "const results = await Promise.all(calls);"
      "return {right: results.filter((r) => r).length, left: window.__BRIDGE_INTERNALS__.callbacks.size};",
      std::chrono::seconds(20));
  ASSERT_TRUE(outcome.has_value()) << "some calls never settled";
  ASSERT_TRUE(outcome->is_object() && outcome->contains("right")) << outcome->dump();
  EXPECT_EQ((*outcome)["right"], 400) << outcome->dump();
  EXPECT_EQ((*outcome)["left"], 0) << outcome->dump();
}

// A body parked for the local page cannot be fetched by the remote page that follows it in
// the same view, and the view's new document drops it.
TEST_F(HostilePageTest, ParkedRepliesStayWithThePageTheyWereParkedFor) {
  // The owner is the one the bridge records for a real call of the app's page, so that a rule
  // that stopped binding parked replies to their origin would show here.
  load_uri(kAppPage);
  const auto recorded = run_async("return await window.__BRIDGE_INTERNALS__.invoke('plugin:test|parked_for');");
  ASSERT_TRUE(recorded.is_object() && recorded.contains("origin")) << recorded.dump();
  const bridge::ParkedFor owner{recorded["webview_label"].get<std::string>(), recorded["origin"].get<std::string>()};
  EXPECT_EQ(owner.webview_label, "main");
  load_remote();
  auto queue = application().channel_queue();
  const auto before = queue->size();
  const auto id = queue->park(bridge::JsonText{R"(["secret"])"}, owner);
  const auto outcome = run_async(
      "return await window.__BRIDGE_INTERNALS__.invoke('plugin:__BRIDGE_CHANNEL__|fetch', null,"
      " {headers: {'Bridge-Channel-Id': '" + std::to_string(id) + "'}});");
  EXPECT_EQ(outcome, (json{{"rejected", "data not found"}}));
  EXPECT_EQ(queue->size(), before + 1) << "a refused fetch must leave the entry for its page";
  load_remote();
  EXPECT_EQ(queue->size(), 0u) << "a new document drops what was parked for the view";
}

// --- The fallback transport and the transport script ------------------------------------------

TEST_F(HostilePageTest, AScriptMessageWithAWrongKeyIsNeverAnswered) {
  load_uri(kAppPage);
  std::optional<json> outcome;
  const auto written = capture_stderr([&] {
    outcome = try_run_async(
        "const internals = window.__BRIDGE_INTERNALS__; let answered = null;"
        "const ok = internals.transformCallback((v) => { answered = ['ok', v]; }, true);"
        "const error = internals.transformCallback((v) => { answered = ['error', v]; }, true);"
        "window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd: 'greet', callback: ok, error,"
        " payload: {name: 'Ada'}, __BRIDGE_INVOKE_KEY__: 'AAAAAAAAAAAAAAAAAAAA'}));"
        "await new Promise((r) => setTimeout(r, 1000));"
        "return answered;",
        std::chrono::seconds(10));
  });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, json()) << "the call was answered: " << outcome->dump();
  EXPECT_NE(written.find("dropped a call to `greet` with a wrong invoke key: AAAAAAAAAAAAAAAAAAAA"), std::string::npos)
      << written;
}

// A remote page forced onto the fallback (its policy refuses the ipc scheme) cannot claim a
// local origin in its option headers: the origin is the view's own URL.
TEST_F(HostilePageTest, TheFallbackTakesTheOriginFromTheViewNotFromTheMessage) {
  load_remote("<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\">");
  const auto outcome = run_async(
      "const warnings = []; console.warn = (w) => warnings.push(String(w));"
      "const result = [];"
      "for (const headers of [{Origin: 'quendal://localhost'}, {origin: 'quendal://localhost/index.html'}]) {"
      "  try { result.push(await window.__BRIDGE_INTERNALS__.invoke('greet', {name: 'Ada'}, {headers})); }"
      "  catch (e) { result.push('rejected: ' + e); }"
      "}"
      "return {result, fellBack: warnings.some((w) => w.startsWith('IPC custom protocol failed'))};");
  EXPECT_EQ(outcome["fellBack"], true) << outcome.dump();
  EXPECT_EQ(outcome["result"],
            (json{"rejected: Command greet not allowed by ACL", "rejected: Command greet not allowed by ACL"}));
}

// A success callback that throws is the page's own fault, not the transport's: the call is not
// sent again, so the command runs once.
TEST_F(HostilePageTest, AThrowingSuccessCallbackDoesNotResendTheCall) {
  load_uri(kAppPage);
  const auto outcome = run_async(
      "const internals = window.__BRIDGE_INTERNALS__; const invoke = internals.invoke;"
      "const first = await invoke('plugin:test|count');"
      "let delivered = false;"
      "await new Promise((resolve) => {"
      "  const ok = internals.transformCallback(() => { delivered = true; setTimeout(resolve, 500);"
      "                                                 throw new Error('page fault'); }, true);"
      "  const error = internals.transformCallback(() => resolve(), true);"
      "  internals.ipc({cmd: 'plugin:test|count', callback: ok, error, payload: {}});"
      "});"
      "const last = await invoke('plugin:test|count');"
      "return {delivered, runs: last - first};");
  EXPECT_EQ(outcome, (json{{"delivered", true}, {"runs", 2}})) << "the throwing call ran twice";
}

// The key is in the transport's closure only: nothing a page can reach from its globals holds it.
// The page learns the key the way only it can, from its own request's headers, then searches.
TEST_F(HostilePageTest, NothingThePageCanReachHoldsTheInvokeKey) {
  load_remote();
  const auto outcome = run_async(
      "let key = null; const realFetch = window.fetch;"
      "window.fetch = (url, init) => { key = init.headers['Bridge-Invoke-Key'] ||"
      " (init.headers.get && init.headers.get('Bridge-Invoke-Key')); return realFetch(url, init); };"
      "try { await window.__BRIDGE_INTERNALS__.invoke('greet', {name: 'x'}); } catch (e) {}"
      "window.fetch = realFetch;"
      "const found = []; const seen = new Set();"
      "const visit = (value, path, depth) => {"
      "  if (value === key) found.push(path);"
      "  if (typeof value === 'function') { try { if (Function.prototype.toString.call(value).includes(key))"
      "    found.push(path + '.toString()'); } catch (e) {} }"
      "  if (depth > 6 || value === null || (typeof value !== 'object' && typeof value !== 'function')) return;"
      "  if (seen.has(value)) return; seen.add(value);"
      "  for (const name of Object.getOwnPropertyNames(value)) {"
      "    if (name === 'key' && value === globalThis) continue;"
      "    let child; try { child = value[name]; } catch (e) { continue; }"
      "    visit(child, path + '.' + name, depth + 1);"
      "  }"
      "};"
      "visit(window.__BRIDGE_INTERNALS__, '__BRIDGE_INTERNALS__', 0);"
      "visit(window.__BRIDGE__, '__BRIDGE__', 0);"
      "for (const name of Object.getOwnPropertyNames(window)) {"
      "  let child; try { child = window[name]; } catch (e) { continue; } visit(child, name, 1);"
      "}"
      "for (const script of document.scripts) if (script.textContent.includes(key)) found.push('a script element');"
      "return {keyLength: key ? key.length : 0, found};",
      std::chrono::seconds(60));
  EXPECT_EQ(outcome["keyLength"], 20) << outcome.dump();
  EXPECT_EQ(outcome["found"], json::array()) << outcome.dump();
}

}  // namespace
}  // namespace quendal::engine_tests
