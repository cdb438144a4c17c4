// What a hostile page can send to the readers of page bytes: each case once crashed, exhausted or
// confused the client. Every one must come back as the reader's error (or a clean refusal).

#include <gtest/gtest.h>

#include <chrono>

#include "base/glob.hpp"
#include "base/text.hpp"
#include "bridge/args.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/page_json.hpp"
#include "bridge/script_message.hpp"
#include "opener/scope.hpp"
#include "shell/core_plugins.hpp"
#include "shell/event_registry.hpp"

namespace quendal {
namespace {

using nlohmann::json;

const base::Url kRemotePage = *base::Url::parse("https://erp.example:8443/login");

base::SchemeRequest ipc_post(std::string body, std::string content_type = "application/json") {
  base::SchemeRequest request;
  request.uri = "ipc://localhost/greet";
  request.method = "POST";
  request.headers = {{"Content-Type", std::move(content_type)}, {"Bridge-Callback", "1"}, {"Bridge-Error", "2"},
                     {"Bridge-Invoke-Key", "HelloWorldHelloWorld"}, {"Origin", "https://erp.example:8443"}};
  request.body = base::to_bytes(body);
  return request;
}

std::string script_message(std::string_view payload) {
  return R"({"cmd":"greet","callback":1,"error":2,"payload":)" + std::string(payload) +
         R"(,"__BRIDGE_INVOKE_KEY__":"HelloWorldHelloWorld"})";
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Numbers beyond a double, and nesting beyond the limit, through both transports.
TEST(HostileInput, ReadersAnswerBadJsonWithTheirError) {
  struct Case {
    const char* name;
    std::string json;
    std::string error_prefix;
  };
  const Case cases[] = {
      {"number beyond a double", "8E555", "[json.exception.out_of_range.406] number overflow"},
      {"negative number beyond a double", "-1e400", "[json.exception.out_of_range.406] number overflow"},
      {"nesting of 60000 arrays", nested(60000), "JSON nested deeper than 512 levels"},
      {"nesting of 513 objects", std::string(512, '[') + "{\"a\":" + std::string(1, '0') + "}" + std::string(512, ']'),
       "JSON nested deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ipc = bridge::read_ipc_request(ipc_post(c.json));
    ASSERT_FALSE(ipc.ok());
    EXPECT_TRUE(ipc.error().starts_with(c.error_prefix)) << ipc.error();

    auto message = bridge::parse_script_message(script_message(c.json), kRemotePage);
    ASSERT_FALSE(message.ok());
    EXPECT_TRUE(message.error().starts_with(c.error_prefix)) << message.error();
  }
  // The whole message may be the bad value too.
  for (const std::string& text : {std::string("1e400"), nested(60000)}) {
    EXPECT_FALSE(bridge::parse_script_message(text, kRemotePage).ok());
  }
}

TEST(HostileInput, NestingUpToTheLimitIsRead) {
  auto ipc = bridge::read_ipc_request(ipc_post(nested(512)));
  ASSERT_TRUE(ipc.ok()) << ipc.error();
  // Brackets inside strings (escaped quotes included) are text, not nesting.
  const std::string text = "[\"" + std::string(600, '[') + "\\\"" + std::string(600, '{') + "\"]";
  EXPECT_EQ(bridge::json_nesting_depth(text), 1u);
  EXPECT_TRUE(bridge::parse_page_json(text).ok());
  // A payload at the limit moves into the call intact.
  auto message = bridge::parse_script_message(script_message(nested(500)), kRemotePage);
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_EQ(bridge::json_nesting_depth(bridge::to_json_text(std::get<json>(message->body))), 500u);
}

// The body is read only after the headers passed, never past the cap, and a refused body is
// named as such, one over the cap and one whose stream failed alike.
TEST(HostileInput, TheBodyIsReadOnDemandAndCapped) {
  auto request = ipc_post("");
  std::optional<std::size_t> asked_limit;
  request.body_reader = [&](std::size_t limit) -> base::BodyRead {
    asked_limit = limit;
    return base::BodyFault{base::BodyFault::Kind::too_large, {}};  // as the glue answers for a body over the limit
  };
  auto headers = bridge::read_ipc_headers(request);
  ASSERT_TRUE(headers.ok()) << headers.error();
  EXPECT_FALSE(asked_limit) << "the headers step must not read the body";
  auto body = bridge::read_ipc_body(request, headers->body_type, headers->call);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(asked_limit, bridge::kMaxCallBodyBytes);
  EXPECT_EQ(body.error(), "body larger than 268435456 bytes");

  // A body cut off by its stream never reaches the command: the call fails with the stream's words.
  auto cut = ipc_post("");
  cut.body_reader = [](std::size_t) -> base::BodyRead {
    return base::BodyFault{base::BodyFault::Kind::unreadable, "Connection reset by peer"};
  };
  auto cut_headers = bridge::read_ipc_headers(cut);
  ASSERT_TRUE(cut_headers.ok()) << cut_headers.error();
  EXPECT_EQ(bridge::read_ipc_body(cut, cut_headers->body_type, cut_headers->call).error(),
            "body could not be read: Connection reset by peer");

  // An unknown content type is refused before any byte is read.
  auto octets = ipc_post("", "text/html");
  bool read = false;
  octets.body_reader = [&](std::size_t) -> base::BodyRead {
    read = true;
    return base::RequestBody{};
  };
  auto html = bridge::read_ipc_headers(octets);
  ASSERT_TRUE(html.ok());
  EXPECT_EQ(bridge::read_ipc_body(octets, html->body_type, html->call).error(),
            "content type text/html is not implemented");
  EXPECT_FALSE(read);

  // A body handed over already read obeys the same cap.
  base::SchemeRequest held;
  held.body.assign(17, 'x');
  const auto over = base::take_body(held, 16);
  ASSERT_TRUE(std::holds_alternative<base::BodyFault>(over));
  EXPECT_EQ(std::get<base::BodyFault>(over).kind, base::BodyFault::Kind::too_large);
  held.body.assign(16, 'x');
  EXPECT_EQ(std::get<base::RequestBody>(base::take_body(held, 16)).size(), 16u);
}

TEST(HostileInput, AScriptMessageOverTheCapIsRefusedUnparsed) {
  std::string text = script_message("\"");
  text.insert(text.size() - 50, std::string(bridge::kMaxCallBodyBytes, 'x'));
  auto call = bridge::parse_script_message(text, kRemotePage);
  ASSERT_FALSE(call.ok());
  EXPECT_EQ(call.error(), "body larger than 268435456 bytes");
}

TEST(HostileInput, TheWrongKeyLineIsShortAndPrintable) {
  bridge::InvokeCall call;
  call.command = "greet\n\x1b[31m" + std::string(5000, 'c');
  call.invoke_key = std::string(1 << 20, 'k') + "\r\n";
  const auto line = bridge::wrong_key_line(call);
  EXPECT_LT(line.size(), 400u) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(line.back(), '\n');
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    EXPECT_TRUE(byte >= 32 && byte < 127) << "byte " << int(byte) << " at " << i;
  }
  EXPECT_NE(line.find("greet\\x0a\\x1b[31m"), std::string::npos) << line;
  EXPECT_NE(line.find("(1048578 bytes)"), std::string::npos) << line;
}

TEST(HostileInput, OpenerRefusesTextsTheLauncherWouldCut) {
  bridge::ScopeLists lists;
  lists.allow = {json{{"url", "https://*"}}, json{{"path", "/srv/**"}}, json{{"url", "mailto:*"}, {"app", true}}};
  auto scope = opener::OpenerScope::from_lists(lists, {});
  ASSERT_TRUE(scope.ok()) << scope.error();
  using namespace std::string_literals;
  EXPECT_TRUE(scope->allows_url("https://x--y", std::nullopt));
  EXPECT_FALSE(scope->allows_url("https://x\0--y"s, std::nullopt));
  EXPECT_FALSE(scope->allows_url("mailto:a@b", "thunder\0--evil"s));
  EXPECT_TRUE(scope->allows_path("/srv/a", std::nullopt, false));
  EXPECT_FALSE(scope->allows_path("/srv/a\0/../../etc/passwd"s, std::nullopt, false));
}

TEST(HostileInput, IdArgumentsOutsideU32AreRefused) {
  struct Case {
    json value;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {0, ""},
      {4294967295u, ""},
      {4294967296u, "invalid args `handler` for command `listen`: invalid value: integer `4294967296`, expected u32"},
      {4294967297u, "invalid args `handler` for command `listen`: invalid value: integer `4294967297`, expected u32"},
      {-1, "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {1.5, "invalid args `handler` for command `listen`: invalid type: floating point `1.5`, expected u32"},
      {"1", "invalid args `handler` for command `listen`: invalid type: string \"1\", expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    bridge::InvokeCall call;
    call.body = json{{"handler", c.value}};
    auto id = bridge::args::required_u32(call, "listen", "handler");
    if (c.error.empty()) {
      ASSERT_TRUE(id.ok()) << id.error();
      EXPECT_EQ(*id, c.value.get<std::uint64_t>());
    } else {
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error(), c.error);
    }
  }
}

TEST(HostileInput, GlobLetsAnEarlierStarGrow) {
  const base::GlobOptions dot{false, true};
  struct Case {
    const char* pattern;
    const char* text;
    base::GlobOptions options;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "x.y/.z", dot, true},  // the first "*" takes "x.y/", the literal "." the hidden dot
      {"*/.*", "a/b/.c", dot, true},
      {"*", "a/.b", dot, false},     // no literal for the hidden dot
      {"*.z", "x.y/.z", dot, true},
      {"**/*", "a/.b", dot, false},
      {"a*b*c", "a/b/c", {true, false}, false},
      {"a*b*c", "axxbyyc", {true, false}, true},
  };
  for (const auto& c : cases) {
    auto glob = base::Glob::compile(c.pattern);
    ASSERT_TRUE(glob.ok());
    EXPECT_EQ(glob->matches(c.text, c.options), c.matches) << c.pattern << " against " << c.text;
  }
}

// A deny pattern that missed its text let the call through.
TEST(HostileInput, DenyPatternsDenyHiddenNamesBehindADot) {
  bridge::ScopeLists lists;
  lists.allow = {json{{"path", "/home/u/**"}}};
  lists.deny = {json{{"path", "/home/u/*.*"}}};
  auto scope = opener::OpenerScope::from_lists(lists, {});
  ASSERT_TRUE(scope.ok());
  EXPECT_FALSE(scope->allows_path("/home/u/x.y/.z", std::nullopt, true));
}

TEST(HostileInput, GlobWorkOnLongTextsStaysLinear) {
  // "*aaa…ab" against a long run of "a": a backtracking matcher does text × pattern steps.
  const std::string pattern = "*" + std::string(500, 'a') + "b";
  const std::string text(100000, 'a');
  auto glob = base::Glob::compile(pattern);
  ASSERT_TRUE(glob.ok());
  EXPECT_FALSE(glob->matches(text));
  EXPECT_TRUE(glob->matches(text + "b"));
}

}  // namespace
}  // namespace quendal
