/*
 * Checks how a bridge call is read out of a scheme request and how its reply is turned into a
 * scheme response. The reading tests start from one good request, change a header, the body or the
 * URI, and pass it to read_ipc_request, which gives a call or an error text. One test goes in two
 * steps instead: read_ipc_headers first, then read_ipc_body, which needs the body type and the
 * call that the first step made. Lossy UTF-8 decoding and media type parsing are tested on their
 * own. The last tests cover the way back, from a reply or a failure to status, headers and body.
 */
#include "bridge/ipc_request.hpp"
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace quendal::bridge {
namespace {

// A well-formed call of greet from the starter page.
base::SchemeRequest greet_request() {
  base::SchemeRequest request;
  request.uri = "ipc://localhost/greet";
  request.method = "POST";
  request.headers = {
      {"Content-Type", "application/json"},  {"Bridge-Callback", "11"},
      {"Bridge-Error", "12"},                {"Bridge-Invoke-Key", "HelloWorldHelloWorld"},
      {"Origin", "quendal://localhost"},
  };
  request.body = base::to_bytes(R"({"name":"Ada"})");
  request.webview_label = "main";
  return request;
}

// Sets `name` to `value`, or removes it when there is no value.
base::SchemeRequest with_header(base::SchemeRequest request, std::string_view name,
                                 std::optional<std::string> value) {
  // The name is compared exactly, case included, so it must be spelt as in greet_request;
  // otherwise the old header would stay and a second one would join it.
  std::erase_if(request.headers, [&](const auto& header) { return header.first == name; });
  // An empty string still counts as a value and sends an empty header, which is a different case
  // from std::nullopt, where the header is absent.
  if (value) request.headers.emplace_back(std::string(name), *value);
  return request;
}

TEST(IpcRequest, ReadsAWellFormedCall) {
  auto call = read_ipc_request(greet_request());
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->command, "greet");
  EXPECT_EQ(call->callback, 11u);
  EXPECT_EQ(call->error, 12u);
  EXPECT_EQ(call->invoke_key, "HelloWorldHelloWorld");
  EXPECT_EQ(call->origin.origin(), "quendal://localhost");
  EXPECT_EQ(std::get<nlohmann::json>(call->body), nlohmann::json({{"name", "Ada"}}));
  // The headers that were already read into fields stay in the list too, in the order they were
  // sent.
  EXPECT_EQ(call->headers, greet_request().headers);
  EXPECT_FALSE(call->arrived_by_script_message);
}

// Each row spoils one header of an otherwise good request, so the text can only come from that
// header. A header can fail in up to three ways with a text for each: absent, not readable as a
// string, or a string that does not parse.
TEST(IpcRequest, RefusesUnreadableHeadersWithTheirTexts) {
  struct Case {
    std::string_view header;
    std::optional<std::string> value;
    std::string_view message;
  };
  // A control character such as \x01 or \x7F makes a value unreadable, and so does a byte above
  // ASCII, even in valid UTF-8 like the \xC3\xA9 in the Origin row. An id must fit 32 bits, so
  // 4294967296, which is 2^32, is one too many. An empty id is reported as not numeric, not as
  // missing. A JSON type with a charset parses as a media type but is still refused, and the error
  // repeats the text as sent.
  const Case cases[] = {
      {"Content-Type", "json", "unknown content type"},
      {"Content-Type", "application/json;", "unknown content type"},
      {"Bridge-Invoke-Key", std::nullopt, "missing Bridge-Invoke-Key header"},
      {"Bridge-Invoke-Key", "key\x01", "Bridge invoke key header value must be a string"},
      {"Origin", std::nullopt, "missing Origin header"},
      {"Origin", "https://h\xC3\xA9", "Origin header value must be a string"},
      {"Origin", "not a url", "Origin header is not a valid URL"},
      {"Bridge-Callback", std::nullopt, "missing Bridge-Callback header"},
      {"Bridge-Callback", "1\x7F", "Bridge callback header value must be a string"},
      {"Bridge-Callback", "-1", "Bridge callback header value must be a numeric string"},
      {"Bridge-Callback", "4294967296", "Bridge callback header value must be a numeric string"},
      {"Bridge-Callback", "0x10", "Bridge callback header value must be a numeric string"},
      {"Bridge-Callback", " 7", "Bridge callback header value must be a numeric string"},
      {"Bridge-Callback", "+", "Bridge callback header value must be a numeric string"},
      {"Bridge-Callback", "", "Bridge callback header value must be a numeric string"},
      {"Bridge-Error", std::nullopt, "missing Bridge-Error header"},
      {"Bridge-Error", "\xFF", "Bridge error header value must be a string"},
      {"Bridge-Error", "++1", "Bridge error header value must be a numeric string"},
      {"Content-Type", "application/json; charset=utf-8",
       "content type application/json; charset=utf-8 is not implemented"},
      {"Content-Type", "text/plain", "content type text/plain is not implemented"},
  };
  for (const auto& c : cases) {
    auto call = read_ipc_request(with_header(greet_request(), c.header, c.value));
    ASSERT_FALSE(call.ok()) << c.header << ": " << c.value.value_or("(absent)");
    EXPECT_EQ(call.error(), c.message) << c.header << ": " << c.value.value_or("(absent)");
  }
}

// Three headers are missing at once and only the invoke key is reported, so it is checked before
// Origin and Bridge-Error. Spoiling Content-Type as well changes the answer, so that check comes
// earlier still. Reordering the checks in the reader would change which text a page gets.
TEST(IpcRequest, StopsAtTheFirstProblemInOrder) {
  auto request = with_header(greet_request(), "Bridge-Error", std::nullopt);
  request = with_header(request, "Origin", std::nullopt);
  request = with_header(request, "Bridge-Invoke-Key", std::nullopt);
  EXPECT_EQ(read_ipc_request(request).error(), "missing Bridge-Invoke-Key header");
  request = with_header(request, "Content-Type", "bad");
  EXPECT_EQ(read_ipc_request(request).error(), "unknown content type");
}

TEST(IpcRequest, AcceptsTheWholeIdRange) {
  // One leading plus and leading zeros are accepted. The largest id is 4294967295, or 2^32 - 1,
  // the last value that fits the 32-bit field.
  const std::pair<std::string, std::uint32_t> cases[] = {{"+7", 7}, {"0", 0}, {"4294967295", 4294967295u}, {"007", 7}};
  for (const auto& [text, id] : cases) {
    auto call = read_ipc_request(with_header(greet_request(), "Bridge-Callback", text));
    ASSERT_TRUE(call.ok()) << text << ": " << call.error();
    EXPECT_EQ(call->callback, id);
  }
}

TEST(IpcRequest, ReadsTheBodyByContentType) {
  const std::vector<std::uint8_t> bytes = {0, 1, 254, 255};
  struct Case {
    std::optional<std::string> content_type;
    std::vector<std::uint8_t> body;
    std::optional<nlohmann::json> json;  // expected JSON body; none means raw bytes
  };
  // Without a Content-Type the body is raw bytes, and an unreadable one has the same effect
  // instead of being an error as it is for the other headers. An empty JSON body reads as an empty
  // object, although an empty text is not valid JSON. The type's name is matched without regard to
  // case.
  const Case cases[] = {
      {std::nullopt, bytes, std::nullopt},
      {"application/octet-stream", bytes, std::nullopt},
      {"application/json\x01", bytes, std::nullopt},  // not text: taken as bytes
      {"application/json", {}, nlohmann::json::object()},
      {"Application/JSON", base::to_bytes("[1]"), nlohmann::json::array({1})},
      {"application/json", base::to_bytes("null"), nlohmann::json()},
  };
  for (const auto& c : cases) {
    auto request = with_header(greet_request(), "Content-Type", c.content_type);
    request.body = c.body;
    auto call = read_ipc_request(request);
    ASSERT_TRUE(call.ok()) << c.content_type.value_or("(absent)") << ": " << call.error();
    // This asks whether a JSON value is expected, not what it is: the last row expects JSON null,
    // and its optional is still filled, so it takes this branch.
    if (c.json) {
      EXPECT_EQ(std::get<nlohmann::json>(call->body), *c.json);
    } else {
      // std::get throws when the variant holds the other alternative, so a body read as JSON fails
      // here even before its bytes are compared.
      EXPECT_EQ(std::get<Bytes>(call->body), c.body);
    }
  }
}

TEST(IpcRequest, ReadsEachCallsOwnOriginWhateverCameBefore) {
  // The same Origin again, another one, a broken one after good ones, and the first once more:
  // each call gets the URL of the header it sent.
  const struct {
    std::string_view origin;
    std::optional<std::string_view> expected;  // none: refused
  } cases[] = {
      {"quendal://localhost", "quendal://localhost"},
      {"quendal://localhost", "quendal://localhost"},
      {"https://erp.example.com:8443", "https://erp.example.com:8443"},
      {"https://erp.example.com:8443", "https://erp.example.com:8443"},
      {"not a url", std::nullopt},
      {"HTTPS://ERP.example.com", "https://erp.example.com"},
      {"not a url", std::nullopt},
      {"quendal://localhost", "quendal://localhost"},
  };
  // The order of the rows is part of the test: repeats stand next to each other and refusals stand
  // between good origins, so a result carried over from an earlier call would show up. Keep it
  // when adding rows.
  for (const auto& c : cases) {
    auto call = read_ipc_request(with_header(greet_request(), "Origin", std::string(c.origin)));
    if (!c.expected) {
      ASSERT_FALSE(call.ok()) << c.origin;
      EXPECT_EQ(call.error(), "Origin header is not a valid URL");
      continue;
    }
    ASSERT_TRUE(call.ok()) << c.origin << ": " << call.error();
    EXPECT_EQ(call->origin.origin(), *c.expected);
  }
}

TEST(IpcRequest, TakesTheRequestsHeadersAndLabelIntoTheCall) {
  auto request = greet_request();
  auto headers = read_ipc_headers(request);
  ASSERT_TRUE(headers.ok()) << headers.error();
  // Compared with a newly built request, so the check holds whether the headers were copied or
  // moved out of this one.
  EXPECT_EQ(headers->call.headers, greet_request().headers);
  EXPECT_EQ(headers->call.webview_label, "main");
  EXPECT_EQ(headers->body_type.kind, IpcBodyType::Kind::json);
  EXPECT_EQ(headers->body_type.sent, "application/json");
  // The body stays with the request for the second step.
  ASSERT_TRUE(read_ipc_body(request, headers->body_type, headers->call).ok());
  // The second step writes the body into the call it was given; its own result is only asked for
  // success or failure.
  EXPECT_EQ(std::get<nlohmann::json>(headers->call.body), nlohmann::json({{"name", "Ada"}}));
}

TEST(IpcRequest, AnswersAJsonSyntaxErrorWithTheParsersMessage) {
  auto request = greet_request();
  request.body = base::to_bytes(R"({"name":)");
  auto call = read_ipc_request(request);
  ASSERT_FALSE(call.ok());
  // Only the start is compared, because the library goes on with the position and details of the
  // error, and that wording is its own. The body breaks off after the colon, where a value has to
  // follow.
  EXPECT_TRUE(call.error().starts_with("[json.exception.parse_error.101] parse error")) << call.error();
}

TEST(IpcRequest, DecodesTheCommandFromThePath) {
  // The query is cut off and the path without its leading slash is percent-decoded, so %2F becomes
  // a slash inside the command. An escape that is not hexadecimal, like %zz, stays as written.
  // Decoded bytes that are not UTF-8 turn into U+FFFD: %FF gives one, and the unfinished pair
  // %E2%82 also gives just one. A URI without a path is a call with an empty command, not an
  // error.
  const std::pair<std::string, std::string> cases[] = {
      {"ipc://localhost/plugin%3Aopener%7Copen_url", "plugin:opener|open_url"},
      {"ipc://localhost/greet?x=1", "greet"},
      {"ipc://localhost/a%2Fb", "a/b"},
      {"ipc://localhost/%E2%82%AC%zz", "\xE2\x82\xAC%zz"},
      {"ipc://localhost/x%FFy%E2%82", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
      {"ipc://localhost", ""},
  };
  for (const auto& [uri, command] : cases) {
    auto request = greet_request();
    request.uri = uri;
    auto call = read_ipc_request(request);
    ASSERT_TRUE(call.ok()) << uri;
    EXPECT_EQ(call->command, command) << uri;
  }
}

// A run of bytes that begins a valid sequence but breaks off gives one U+FFFD: F0 9F 98 before "!"
// is one replacement and the "!" survives. A byte that cannot continue what came before is counted
// separately. C0 can never start a sequence, so C0 AF gives two, and A0 may not follow ED, so ED
// A0 80 gives three.
TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong: two bad bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98!", "\xEF\xBF\xBD!"},                 // truncated sequence: one replacement
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base::utf8_lossy(in), out);
}

TEST(MediaType, ParsesTypeSubtypeAndParameters) {
  auto plain = parse_media_type("Text/HTML");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->essence(), "text/html");
  EXPECT_TRUE(plain->parameters.empty());

  auto with_parameters = parse_media_type(R"(multipart/form-data ; Boundary="a \"b\"";charset=UTF-8)");
  ASSERT_TRUE(with_parameters);
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  // Parameter names are lowered like the type, but values keep their case. A quoted value loses
  // its quotes and backslashes, so "a \"b\"" is stored as a "b". The space before the semicolon is
  // allowed.
  EXPECT_EQ(with_parameters->parameters, (Parameters{{"boundary", R"(a "b")"}, {"charset", "UTF-8"}}));

  // A semicolon must be followed by a complete name and value; this is the same trailing semicolon
  // that gets "unknown content type" in the header cases above.
  for (const char* bad : {"", "text", "text/", "/html", "te xt/html", "text/html;", "text/html; a", "text/html; a=",
                          "text/html; a=\"open", "text/html extra"}) {
    EXPECT_FALSE(parse_media_type(bad)) << bad;
  }
}

// Copies the value out, so an absent header compares as std::nullopt and cannot be confused with
// one that is present but empty.
std::optional<std::string> header(const base::SchemeResponse& response, std::string_view name) {
  const auto value = base::find_header(response.headers, name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// A JSON reply's text becomes the body as it is: the same bytes, in the same buffer.
TEST(IpcResponse, TakesAJsonReplysTextOverWithoutACopy) {
  // The padding of 1 MiB forces the string onto the heap. A short string may keep its characters
  // inside the object itself, and then even a move would change their address and the pointer
  // check below would fail.
  auto reply = InvokeReply::ok_json_text(R"({"pad":")" + std::string(1 << 20, 'x') + R"("})");
  const std::string expected = reply.json;
  // Both the address and the expected text have to be taken before the reply is moved from.
  const auto* text = reinterpret_cast<const std::uint8_t*>(reply.json.data());
  const auto response = ipc_reply_response(std::move(reply));
  EXPECT_EQ(response.body.data(), text);
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), expected);
  EXPECT_TRUE(response.body == std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

// Bytes and text make the same body; an empty body of either kind is empty.
TEST(ResponseBody, HoldsBytesOrText) {
  const base::ResponseBody bytes(std::vector<std::uint8_t>{'o', 'k'});
  const base::ResponseBody text(std::string("ok"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ok");
  EXPECT_EQ(std::string(text.begin(), text.end()), "ok");
  EXPECT_TRUE(text == std::vector<std::uint8_t>({'o', 'k'}));
  // A prefix is not equal: the length counts as well as the bytes.
  EXPECT_FALSE(text == std::vector<std::uint8_t>({'o'}));
  EXPECT_TRUE(base::ResponseBody().empty());
  EXPECT_TRUE(base::ResponseBody(std::string()).empty());
  EXPECT_EQ(bytes.bytes().size(), 2u);
}

// A command that fails still answers with status 200 and says "error" in Bridge-Response, while a
// request that could not be read gets 500 and no Bridge-Response at all. That header is how the
// two are told apart.
TEST(IpcResponse, BuildsEachCaseOfTheTable) {
  struct Case {
    const char* name;
    base::SchemeResponse response;
    int status;
    std::optional<std::string> bridge_response;
    std::optional<std::string> content_type;
    std::string body;
  };
  // The raw row builds its expected text with an explicit length of 3, since a plain literal would
  // end at the zero byte and leave only "a".
  const Case cases[] = {
      {"json", ipc_reply_response(InvokeReply::ok("hi")), 200, "ok", "application/json", "\"hi\""},
      {"raw", ipc_reply_response(InvokeReply::ok_bytes({'a', 0, 'b'})), 200, "ok", "application/octet-stream",
       std::string("a\0b", 3)},
      {"error", ipc_reply_response(InvokeReply::error_message("Command x not found")), 200, "error",
       "application/json", "\"Command x not found\""},
      {"failure", ipc_failure_response("missing Origin header"), 500, std::nullopt, "text/plain",
       "missing Origin header"},
      {"options", ipc_options_response(), 200, std::nullopt, std::nullopt, ""},
      {"method", ipc_method_not_allowed_response(), 405, std::nullopt, "text/plain",
       "only POST and OPTIONS are allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.response.status, c.status);
    EXPECT_EQ(header(c.response, "Bridge-Response"), c.bridge_response);
    EXPECT_EQ(header(c.response, "Content-Type"), c.content_type);
    EXPECT_EQ(std::string(c.response.body.begin(), c.response.body.end()), c.body);
    // Failures need these headers as well: a browser hides a cross-origin response from the page's
    // script without the first, and hides Bridge-Response without the second.
    EXPECT_EQ(header(c.response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(c.response, "Access-Control-Expose-Headers"), "Bridge-Response");
  }
  // A browser asks with OPTIONS before it sends custom headers such as Bridge-Callback, and this
  // answer permits them.
  EXPECT_EQ(header(ipc_options_response(), "Access-Control-Allow-Headers"), "*");
}

}  // namespace
}  // namespace quendal::bridge
