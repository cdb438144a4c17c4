// The invoke bridge in a real page: both transports, every error the page can see, and the
// invoke-key check.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <variant>

#include "base/gobject.hpp"
#include "engine_fixture.hpp"
#include "gtk/scheme.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

constexpr const char* kAppPage = "quendal://localhost/index.html";

class BridgeTest : public EngineTest {};

// A stream that gives `left` bytes and then fails, as a body stream does that is cut off.
struct FailingStream {
  GInputStream parent;
  gsize left;
};
struct FailingStreamClass {
  GInputStreamClass parent_class;
};
G_DEFINE_TYPE(FailingStream, failing_stream, G_TYPE_INPUT_STREAM)

gssize failing_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<FailingStream*>(stream);
  if (self->left == 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "the sender went away");
    return -1;
  }
  const gsize given = std::min(count, self->left);
  std::memset(buffer, 'x', given);
  self->left -= given;
  return static_cast<gssize>(given);
}

void failing_stream_class_init(FailingStreamClass* type) { G_INPUT_STREAM_CLASS(type)->read_fn = failing_stream_read; }
void failing_stream_init(FailingStream* self) { self->left = 0; }

// A body whose stream fails is no body, wherever the failure comes: in the first read, or in
// the read on into the mapping of a large body.
TEST(SchemeBody, AStreamThatFailsBeforeItsEndGivesNoBody) {
  for (const gsize good : {gsize{0}, gsize{100}, gsize{16 * 1024}, gsize{3 * 1024 * 1024 + 7}}) {
    SCOPED_TRACE(good);
    auto stream =
        base::g_object_ptr<GInputStream>::adopt(G_INPUT_STREAM(g_object_new(failing_stream_get_type(), nullptr)));
    reinterpret_cast<FailingStream*>(stream.get())->left = good;
    const auto read = gtk::read_stream_body(stream.get(), 256 * 1024 * 1024);
    const auto* fault = std::get_if<base::BodyFault>(&read);
    ASSERT_NE(fault, nullptr) << "a cut-off body was taken as whole";
    EXPECT_EQ(fault->kind, base::BodyFault::Kind::unreadable);
    EXPECT_EQ(fault->detail, "the sender went away");
  }
}

// The call-body cap holds on both ways a large body is read: into one mapping, and piece by
// piece when no mapping can be had. A body that fills the limit comes whole; one byte more is
// refused.
TEST(SchemeBody, TheLimitHoldsWithAndWithoutAMapping) {
  constexpr std::size_t kLimit = 3 * 1024 * 1024 + 7;  // three full pieces and a short one
  std::string bytes(kLimit + 1, 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>('a' + i % 26);
  struct Restore {
    ~Restore() { gtk::set_body_mappings_refused_for_tests(false); }
  } restore;
  for (const bool mapped : {true, false}) {
    gtk::set_body_mappings_refused_for_tests(!mapped);
    for (const std::size_t size : {kLimit, kLimit + 1}) {
      SCOPED_TRACE(std::string(mapped ? "mapped, " : "in pieces, ") + std::to_string(size) + " bytes");
      auto stream = base::g_object_ptr<GInputStream>::adopt(
          g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(size), nullptr));
      const auto read = gtk::read_stream_body(stream.get(), kLimit);
      if (size > kLimit) {
        const auto* fault = std::get_if<base::BodyFault>(&read);
        ASSERT_NE(fault, nullptr) << "a body over the limit was taken";
        EXPECT_EQ(fault->kind, base::BodyFault::Kind::too_large);
      } else {
        const auto* body = std::get_if<base::RequestBody>(&read);
        ASSERT_NE(body, nullptr);
        ASSERT_EQ(body->size(), size);
        EXPECT_EQ(std::memcmp(body->data(), bytes.data(), size), 0);
      }
    }
  }
}

TEST_F(BridgeTest, GreetAnswersThroughTheCustomScheme) {
  load_uri(kAppPage);
  EXPECT_EQ(run_async("return await window.__BRIDGE__.core.invoke('greet', {name: 'Ada'});"),
            "Hello, Ada! You've been greeted from C++!");
  EXPECT_EQ(run_async("return await window.__BRIDGE__.core.invoke('greet', {name: ''});"),
            "Hello, ! You've been greeted from C++!");
}

// Calls of different commands and body types sent in turn, all in flight at once: each answer
// reaches its own call, whatever the command or body type of the call before it.
TEST_F(BridgeTest, CallsOfDifferentCommandsInTurnEachGetTheirOwnAnswer) {
  load_uri(kAppPage);
  const auto outcome = run_async(
      "const core = window.__BRIDGE__.core; const calls = []; const expected = [];"
      "for (let i = 0; i < 60; i++) {"
      "  calls.push(core.invoke('greet', {name: 'n' + i}));"
      "  expected.push(JSON.stringify(\"Hello, n\" + i + \"! You've been greeted from C++!\"));"
      "  calls.push(core.invoke('plugin:test|echo', {i}));"
      "  expected.push(JSON.stringify({i}));"
      "  calls.push(core.invoke('plugin:test|echo', new Uint8Array([i, 7])).then((b) => Array.from(new Uint8Array(b))));"
      "  expected.push(JSON.stringify([i, 7]));"
      "  calls.push(core.invoke('Greet', {name: 'x'}).catch((e) => 'rejected: ' + e));"
      "  expected.push(JSON.stringify('rejected: Command Greet not found'));"
      "}"
      "const answers = (await Promise.all(calls)).map((a) => JSON.stringify(a));"
      "return {calls: answers.length, wrong: answers.filter((a, n) => a !== expected[n]).slice(0, 3)};");
  EXPECT_EQ(outcome["calls"], 240);
  EXPECT_EQ(outcome["wrong"], json::array()) << outcome.dump();
}

TEST_F(BridgeTest, PageSeesTheExactErrorTexts) {
  load_uri(kAppPage);
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      {"invoke('greet')", "invalid args `name` for command `greet`: command greet missing required key name"},
      {"invoke('greet', {name: 5})",
       "invalid args `name` for command `greet`: invalid type: integer `5`, expected a borrowed string"},
      {"invoke('greet', {name: null})",
       "invalid args `name` for command `greet`: invalid type: null, expected a borrowed string"},
      {"invoke('greet', {name: []})",
       "invalid args `name` for command `greet`: invalid type: sequence, expected a borrowed string"},
      {"invoke('greet', new Uint8Array([1, 2]).buffer)",
       "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a "
       "bytes payload"},
      {"invoke('Greet', {name: 'Ada'})", "Command Greet not found"},
      {"invoke('plugin:nosuch|x')", "Command plugin:nosuch|x not allowed by ACL"},
  };
  for (const auto& c : cases) {
    const auto outcome = run_async(std::string("return await window.__BRIDGE__.core.") + c.call + ";");
    EXPECT_EQ(outcome, (json{{"rejected", c.error}})) << c.call;
  }
}

TEST_F(BridgeTest, RawRequestsAreReadAsTheTransportRequires) {
  load_uri(kAppPage);
  const auto missing_key = run_async(
      "const r = await fetch('ipc://localhost/greet', {method: 'POST', body: '{}', headers: {"
      "'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2'}});"
      "return [r.status, await r.text()];");
  EXPECT_EQ(missing_key, (json{500, "missing Bridge-Invoke-Key header"}));
  const auto get = run_async("const r = await fetch('ipc://localhost/greet'); return [r.status, await r.text()];");
  EXPECT_EQ(get, (json{405, "only POST and OPTIONS are allowed"}));
  // A stray "%" in the command path reaches the reader like any other path.
  for (const char* path : {"a%zz", "100%"}) {
    const auto stray = run_async(std::string("const r = await fetch('ipc://localhost/") + path +
                                 "', {method: 'POST', body: '{}'}); return [r.status, await r.text()];");
    EXPECT_EQ(stray, (json{500, "missing Bridge-Invoke-Key header"})) << path;
  }
}

// The page learns nothing: no status, no answer of the command, only the engine's bare failed
// load, which also frees what the engine held for the request.
TEST_F(BridgeTest, ACallWithAnotherRunsKeyGetsNoAnswerAndWritesOneLine) {
  load_uri(kAppPage);
  std::optional<json> outcome;
  const auto written = capture_stderr([&] {
    outcome = try_run_async(
        "const r = await fetch('ipc://localhost/greet', {method: 'POST', body: '{\"name\":\"Ada\"}', headers: {"
        "'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2',"
        "'Bridge-Invoke-Key': 'AAAAAAAAAAAAAAAAAAAA'}}); return r.status;",
        std::chrono::seconds(10));
  });
  ASSERT_TRUE(outcome.has_value()) << "the engine's request was never released";
  ASSERT_TRUE(outcome->contains("rejected")) << "the call was answered: " << outcome->dump();
  EXPECT_TRUE((*outcome)["rejected"].get<std::string>().starts_with("TypeError")) << outcome->dump();
  EXPECT_EQ((*outcome)["rejected"].get<std::string>().find("Ada"), std::string::npos);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
  EXPECT_NE(written.find("AAAAAAAAAAAAAAAAAAAA"), std::string::npos) << written;
}

// A page whose content-security policy refuses the ipc scheme: the bridge warns once, resends
// over the script-message fallback and stays there.
TEST_F(BridgeTest, FallbackTakesOverWhenTheCustomSchemeIsRefused) {
  load_html("<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\"></head>"
            "<body></body></html>",
            "quendal://localhost/csp.html");
  const auto outcome = run_async(
      "const warnings = []; const warn = console.warn; console.warn = (...a) => { warnings.push(String(a[0])); "
      "warn(...a); };"
      "const invoke = window.__BRIDGE__.core.invoke;"
      "const first = await invoke('greet', {name: 'Ada'});"
      "const second = await invoke('greet', {name: 'Bob'});"
      "const big = await invoke('plugin:test|json_of_size', {size: 20000});"
      "console.warn = warn;"
      "return {first, second, bigSize: JSON.stringify(big).length, pad: big.pad.length,"
      " warnings: warnings.filter((w) => w.startsWith('IPC custom protocol failed, ')).length};");
  EXPECT_EQ(outcome["first"], "Hello, Ada! You've been greeted from C++!");
  EXPECT_EQ(outcome["second"], "Hello, Bob! You've been greeted from C++!");
  EXPECT_EQ(outcome["bigSize"], 20000);
  EXPECT_EQ(outcome["warnings"], 1) << outcome.dump();
}

// What one call of webkit_web_view_call_async_javascript_function came back with.
struct CallOutcome {
  bool done = false;
  std::string value;  // the result as text
  std::string error;  // the engine's message when there was no result
};

void on_call_finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* outcome = static_cast<CallOutcome*>(data);
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
    const base::g_string_ptr text(jsc_value_to_string(value));
    outcome->value = text ? text.get() : "";
    g_object_unref(value);
  } else {
    outcome->error = error ? error->message : "no result and no error";
    g_clear_error(&error);
  }
  outcome->done = true;
}

// Calls in flight while the window's main loop stands still (a busy desktop, a slow handler of
// another window) lose nothing: once the loop runs again every answer reaches its own call, in
// the same document of the ERP page, and the engine's own call into the page gets its result.
// Over both transports: the scheme's answers wait in the engine's queue, the fallback's messages
// wait for the loop and are answered by scripts evaluated in the page.
TEST_F(BridgeTest, CallsInFlightOverAStalledMainLoopAllGetTheirAnswers) {
  using namespace std::chrono_literals;
  constexpr auto kStall = 5s;
  const struct {
    const char* transport;
    const char* head;
    const char* answered;
  } cases[] = {
      {"the custom scheme", "", "100 answers in the same document over the scheme"},
      {"the script-message fallback", "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\">",
       "100 answers in the same document over the fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transport);
    load_html(std::string("<html><head>") + c.head + "</head><body>ERP</body></html>",
              std::string(kRemoteBase) + "login");
    ASSERT_EQ(run_async("window.mark = 'the same document'; return 1;"), 1);
    CallOutcome outcome;
    webkit_web_view_call_async_javascript_function(
        view(),
        "let fellBack = false; const warn = console.warn;"
        "console.warn = (...a) => { fellBack ||= String(a[0]).startsWith('IPC custom protocol failed, '); };"
        "const invoke = window.__BRIDGE__.core.invoke; const calls = [];"
        "for (let i = 0; i < 100; i++) calls.push(invoke('plugin:test|echo', {n: i}).then((a) => a.n === i));"
        "const answers = await Promise.all(calls); console.warn = warn;"
        "return answers.filter(Boolean).length + ' answers in ' + window.mark +"
        " (fellBack ? ' over the fallback' : ' over the scheme');",
        -1, nullptr, nullptr, nullptr, nullptr, on_call_finished, &outcome);
    // The stall itself: the loop is held, not waited on.
    std::this_thread::sleep_for(kStall);
    ASSERT_TRUE(pump_until([&] { return outcome.done; }, 60s)) << "the call never settled";
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.value, c.answered);
    EXPECT_EQ(current_uri(), std::string(kRemoteBase) + "login");
  }
}

TEST_F(BridgeTest, LargeRepliesArriveEqualOverBothTransports) {
  load_uri(kAppPage);
  const auto outcome = run_async(
      "const json = await window.__BRIDGE__.core.invoke('plugin:test|json_of_size', {size: 20000});"
      "const bytes = new Uint8Array(await window.__BRIDGE__.core.invoke('plugin:test|bytes_of_size', {size: 70000}));"
      "let ok = bytes.length === 70000; for (let i = 0; i < bytes.length; i++) ok = ok && bytes[i] === i % 251;"
      "return {size: JSON.stringify(json).length, bytesOk: ok};");
  EXPECT_EQ(outcome, (json{{"size", 20000}, {"bytesOk", true}}));
}

// Bodies past the first read's buffer are read on into one buffer: they arrive whole, at the
// sizes around that buffer's end and well past it, as JSON and as bytes.
TEST_F(BridgeTest, LargeBodiesArriveWhole) {
  load_uri(kAppPage);
  const auto outcome = run_async(
      "const invoke = window.__BRIDGE__.core.invoke;"
      "const sizes = [16383, 16384, 16385, 3 * 1024 * 1024 + 7];"
      "const seen = [];"
      "for (const size of sizes) {"
      "  const pad = 'y'.repeat(size - 10);"
      "  const json = await invoke('plugin:test|echo', {pad});"
      "  const bytes = new Uint8Array(size); for (let i = 0; i < size; i++) bytes[i] = (i * 7) % 256;"
      "  const back = new Uint8Array(await invoke('plugin:test|echo', bytes));"
      "  let same = back.length === size; for (let i = 0; same && i < size; i++) same = back[i] === bytes[i];"
      "  seen.push([json.pad === pad, same]);"
      "}"
      "return seen;");
  EXPECT_EQ(outcome, (json{{true, true}, {true, true}, {true, true}, {true, true}}));
}

}  // namespace
}  // namespace quendal::engine_tests
