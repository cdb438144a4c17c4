/*
 * Covers both directions of calls that travel as script messages. Incoming JSON text plus the
 * page's URL goes through parse_script_message and yields a call or an exact error text; outgoing
 * replies become a script for the page to run. Long replies take one of two detours: they are
 * written as a JSON.parse call, or parked in a ChannelDataQueue that the page's script then
 * fetches from. The refusal cases start from one good message and alter a single part, so a
 * failure points at that part.
 */
#include "bridge/script_message.hpp"

#include <gtest/gtest.h>

namespace quendal::bridge {
namespace {

const base::Url kPage = *base::Url::parse("https://erp.example:8443/login");

// Gives a fresh, complete message on each call, so a test can alter its copy without touching the
// next case. The callback ids 11 and 12 differ so that a mix-up of success and error shows.
nlohmann::json greet_message() {
  return {{"cmd", "greet"},
          {"callback", 11},
          {"error", 12},
          {"payload", {{"name", "Ada"}}},
          {"options", {{"headers", {{"X-Trace", "abc"}}}, {"customProtocolIpcBlocked", true}}},
          {"__BRIDGE_INVOKE_KEY__", "HelloWorldHelloWorld"}};
}

TEST(ScriptMessage, ReadsAWellFormedMessage) {
  auto call = parse_script_message(greet_message().dump(), kPage);
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->command, "greet");
  EXPECT_EQ(call->callback, 11u);
  EXPECT_EQ(call->error, 12u);
  EXPECT_EQ(std::get<nlohmann::json>(call->body), nlohmann::json({{"name", "Ada"}}));
  EXPECT_EQ(call->headers, (base::Headers{{"X-Trace", "abc"}}));
  EXPECT_EQ(call->invoke_key, "HelloWorldHelloWorld");
  // The message itself names no origin: this value can only have come from the page URL passed as
  // the second argument.
  EXPECT_EQ(call->origin.text, kPage.text);
  EXPECT_TRUE(call->custom_protocol_blocked);
  EXPECT_TRUE(call->arrived_by_script_message);
}

TEST(ScriptMessage, OptionsMayBeMissing) {
  // The null entry is a marker for "no options key at all" and is never sent as null; the second
  // entry sends an empty object. Both must read as no headers and not blocked.
  for (const auto& options : {nlohmann::json(), nlohmann::json::object()}) {
    auto message = greet_message();
    if (options.is_null()) {
      message.erase("options");
    } else {
      message["options"] = options;
    }
    auto call = parse_script_message(message.dump(), kPage);
    ASSERT_TRUE(call.ok()) << call.error();
    EXPECT_TRUE(call->headers.empty());
    EXPECT_FALSE(call->custom_protocol_blocked);
  }
}

TEST(ScriptMessage, RefusesWhatCannotBeRead) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // exact, or a prefix when it ends in "..."
  };
  // Sets one top-level key to the given value, replacing the good one. For "options" this drops
  // the headers as well, since the whole object is swapped.
  const auto changed = [](const char* key, nlohmann::json value) {
    auto message = greet_message();
    message[key] = std::move(value);
    return message.dump();
  };
  const auto without = [](const char* key) {
    auto message = greet_message();
    message.erase(key);
    return message.dump();
  };
  // Replaces the header object with a single pair, so the bad header is the only one the parser
  // meets. The nested braces make a JSON object with one key, not an array.
  const auto header = [](std::string name, std::string value) {
    auto message = greet_message();
    message["options"]["headers"] = {{name, value}};
    return message.dump();
  };
  // The range cases sit just outside a u32: -1 is one below 0, and 4294967296 is 2^32, one above
  // the largest value. Missing fields and wrongly typed ones give different texts, and header
  // errors quote the name and value unescaped, line breaks included.
  const Case cases[] = {
      {"not JSON", R"({"cmd":)", "[json.exception.parse_error.101] parse error..."},
      {"not an object", "[1]", "invalid type: sequence, expected a script message object"},
      {"cmd missing", without("cmd"), "missing field `cmd`"},
      {"cmd a number", changed("cmd", 5), "invalid type: integer `5`, expected a string at `cmd`"},
      {"callback a string", changed("callback", "1"), "invalid type: string \"1\", expected a u32 at `callback`"},
      {"callback negative", changed("callback", -1), "invalid type: integer `-1`, expected a u32 at `callback`"},
      {"callback too large", changed("callback", 4294967296), "invalid type: integer `4294967296`, expected a u32 at `callback`"},
      {"error missing", without("error"), "missing field `error`"},
      {"payload missing", without("payload"), "missing field `payload`"},
      {"key missing", without("__BRIDGE_INVOKE_KEY__"), "missing field `__BRIDGE_INVOKE_KEY__`"},
      {"key a number", changed("__BRIDGE_INVOKE_KEY__", 1),
       "invalid type: integer `1`, expected a string at `__BRIDGE_INVOKE_KEY__`"},
      {"blocked flag a string", changed("options", {{"customProtocolIpcBlocked", "yes"}}),
       "invalid type: string \"yes\", expected a boolean at `customProtocolIpcBlocked`"},
      {"header name with a space", header("X Trace", "abc"), "invalid header `X Trace` `abc`"},
      {"empty header name", header("", "abc"), "invalid header `` `abc`"},
      {"header value with CR LF", header("X-Trace", "a\r\nSet-Cookie: b"), "invalid header `X-Trace` `a\r\nSet-Cookie: b`"},
      {"header value a number", changed("options", {{"headers", {{"X-Trace", 1}}}}), "invalid header `X-Trace` `1`"},
      {"header value null", changed("options", {{"headers", {{"X-Trace", nullptr}}}}), "invalid header `X-Trace` `null`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = parse_script_message(c.text, kPage);
    ASSERT_FALSE(call.ok());
    if (c.message.ends_with("...")) {
      // Drops the three dots and compares the rest as a prefix, so only the start of the JSON
      // library's own wording is pinned.
      EXPECT_TRUE(call.error().starts_with(c.message.substr(0, c.message.size() - 3))) << call.error();
    } else {
      EXPECT_EQ(call.error(), c.message);
    }
  }
}

// A page's non-ASCII header text is a valid header value (RFC 9110 obs-text), as it is when the
// same call goes over the custom scheme; it is carried byte for byte.
TEST(ScriptMessage, CarriesNonAsciiHeaderValues) {
  auto message = greet_message();
  message["options"]["headers"] = nlohmann::json::parse(R"({"X-Customer":"Caf\u00e9 M\u00fcller"})");
  auto call = parse_script_message(message.dump(), kPage);
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(base::find_header(call->headers, "x-customer"), std::string_view("Caf\xC3\xA9 M\xC3\xBCller"));
}

TEST(ScriptMessage, ConsoleErrorCarriesTheMessageAsAJsonString) {
  EXPECT_EQ(console_error_script("missing field `cmd` \"x\""), R"(console.error("missing field `cmd` \"x\""))");
}

// An object of exactly `size` bytes: {"a":"xxx…"}
std::string object_of_size(std::size_t size, char filler = 'x') {
  // The frame takes 8 bytes, 6 before the filler and 2 after, so size 10240 gets 10232 filler
  // characters. A size below 8 would wrap around, as std::size_t is unsigned.
  return R"({"a":")" + std::string(size - 8, filler) + R"("})";
}

TEST(ScriptMessage, LongObjectsAndArraysGoThroughJsonParse) {
  // 10240 bytes is the longest object still written as a plain literal; one byte more switches to
  // JSON.parse.
  const auto at_threshold = object_of_size(10240);
  const auto over_threshold = object_of_size(10241);
  const std::string long_string = "\"" + std::string(20000, 'x') + "\"";
  EXPECT_EQ(json_for_script(at_threshold), at_threshold);
  EXPECT_EQ(json_for_script(over_threshold), "JSON.parse('" + over_threshold + "')");
  EXPECT_EQ(json_for_script(long_string), long_string);  // not an object or array

  // Inside the single-quoted script string the newline, the quote mark and the backslash need
  // escapes, while the double quote stays as it is. The text is not valid JSON, so the result also
  // shows that it is wrapped without being parsed.
  const auto array = "[" + std::string(10240, ' ') + "\n'\\\"]";
  EXPECT_EQ(json_for_script(array), "JSON.parse('[" + std::string(10240, ' ') + "\\n\\'\\\\\"]')");
}

InvokeCall script_call(bool blocked, std::string command = "plugin:demo|read") {
  InvokeCall call;
  call.command = std::move(command);
  call.callback = 11;
  call.error = 12;
  call.arrived_by_script_message = true;
  call.custom_protocol_blocked = blocked;
  return call;
}

TEST(ScriptMessage, RepliesBecomeRunCallbackScripts) {
  const auto big = object_of_size(20000);
  // The id "0" is the first one a new queue gives out, so this text only matches when the queue
  // has held nothing before.
  const std::string parked =
      R"(window.__BRIDGE_INTERNALS__.invoke("plugin:__BRIDGE_CHANNEL__|fetch", null, {headers: {"Bridge-Channel-Id": "0"}}))"
      R"(.then((r) => window.__BRIDGE_INTERNALS__.runCallback(11, r)).catch((e) => console.error(e)))";
  struct Case {
    const char* name;
    InvokeCall call;
    InvokeReply reply;
    std::string script;
    std::size_t parked;
  };
  // Errors go to id 12 and results to id 11. With the custom protocol blocked, the page could not
  // fetch a parked reply, so it is written inline and bytes become a plain number array. The
  // answer to a fetch is inlined too: parking it would only lead to another fetch. A string of
  // 9000 characters stays a literal, being neither object nor array.
  const Case cases[] = {
      {"error", script_call(false), InvokeReply::error_message("boom"),
       R"(window.__BRIDGE_INTERNALS__.runCallback(12, "boom"))", 0},
      {"small object", script_call(false), InvokeReply::ok(nlohmann::json{{"a", 1}}),
       R"(window.__BRIDGE_INTERNALS__.runCallback(11, {"a":1}))", 0},
      {"large object parked", script_call(false), InvokeReply::ok_json_text(big), parked, 1},
      {"large object on the fallback", script_call(true), InvokeReply::ok_json_text(big),
       "window.__BRIDGE_INTERNALS__.runCallback(11, JSON.parse('" + big + "'))", 0},
      {"large object answering a fetch", script_call(false, "plugin:__BRIDGE_CHANNEL__|fetch"),
       InvokeReply::ok_json_text(big), "window.__BRIDGE_INTERNALS__.runCallback(11, JSON.parse('" + big + "'))", 0},
      {"large string", script_call(false), InvokeReply::ok(std::string(9000, 'y')),
       "window.__BRIDGE_INTERNALS__.runCallback(11, \"" + std::string(9000, 'y') + "\")", 0},
      {"small bytes", script_call(false), InvokeReply::ok_bytes({1, 2, 255}),
       "window.__BRIDGE_INTERNALS__.runCallback(11, new Uint8Array([1,2,255]).buffer)", 0},
      {"large bytes parked", script_call(false), InvokeReply::ok_bytes(Bytes(1024, 7)), parked, 1},
      {"bytes on the fallback", script_call(true), InvokeReply::ok_bytes({1, 2, 255}),
       "window.__BRIDGE_INTERNALS__.runCallback(11, [1,2,255])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so parked ids start at 0 and the size counts this reply alone.
    ChannelDataQueue queue;
    EXPECT_EQ(script_message_reply_script(c.call, c.reply, queue), c.script);
    EXPECT_EQ(queue.size(), c.parked);
  }
}

}  // namespace
}  // namespace quendal::bridge
