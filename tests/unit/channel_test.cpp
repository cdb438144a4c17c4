/*
 * Exercises the hand-over of channel messages to a web page. Small bodies are written straight
 * into a callback script, while larger ones are parked in a queue and the script carries a fetch
 * for their data id. The tests follow a body from delivery_script or ChannelSender into
 * ChannelDataQueue and out again through fetch_channel_data, which needs the matching web view and
 * origin and succeeds once per id. Scripts are compared as whole strings, so a change of spacing
 * or wording in the generated JavaScript fails here too.
 */
#include "bridge/channel.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace quendal::bridge {
namespace {

// Callback 5 is written into the text, so a test comparing with this script has to deliver to
// callback 5. `then` is the JavaScript expression passed to the callback, in which r is the
// fetched body.
std::string fetch_script(std::uint32_t data_id, std::string_view then) {
  return R"(window.__BRIDGE_INTERNALS__.invoke("plugin:__BRIDGE_CHANNEL__|fetch", null, {headers: {"Bridge-Channel-Id": ")" +
         std::to_string(data_id) + R"("}}).then((r) => window.__BRIDGE_INTERNALS__.runCallback(5, )" + std::string(then) +
         ")).catch((e) => console.error(e))";
}

// A JSON string of exactly `size` bytes.
std::string json_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'j') + "\""; }

// The origin has no trailing slash or path, while the calls built below carry full URLs. A match
// therefore depends on reducing the call's URL to its origin first.
const ParkedFor kPage{"main", "quendal://localhost"};

// A fetch call from `label` at `origin` for data id `id`.
InvokeCall fetch_call(std::string_view id, std::string label = "main", std::string origin = "quendal://localhost/") {
  InvokeCall call;
  call.headers = {{"Bridge-Channel-Id", std::string(id)}};
  call.webview_label = std::move(label);
  // The parse result is dereferenced directly, so callers must pass text that parses as a URL.
  call.origin = *base::Url::parse(origin);
  return call;
}

// The comma goes before each element but the first: a count of 3 gives "9,9,9" and 0 gives an
// empty string, matching how an empty Uint8Array is written.
std::string byte_list(std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) list += (i ? ",9" : "9");
  return list;
}

TEST(Channel, SizeThresholdsDecideInlineOrParked) {
  struct Case {
    const char* name;
    ChannelBody body;
    std::optional<std::uint32_t> index;
    std::string script;
  };
  // Each pair sits on both sides of a limit: JSON text stays inline up to 8191 bytes and is parked
  // from 8192, raw bytes stay inline up to 1023 and are parked from 1024. The JSON size includes
  // its two quotes. An index wraps the body in a message object without moving the limit.
  const Case cases[] = {
      {"json 8191", JsonText{json_of_size(8191)}, std::nullopt,
       "window.__BRIDGE_INTERNALS__.runCallback(5, " + json_of_size(8191) + ")"},
      {"json 8192", JsonText{json_of_size(8192)}, std::nullopt, fetch_script(0, "r")},
      {"raw 1023", Bytes(1023, 9), std::nullopt,
       "window.__BRIDGE_INTERNALS__.runCallback(5, new Uint8Array([" + byte_list(1023) + "]).buffer)"},
      {"raw 1024", Bytes(1024, 9), std::nullopt, fetch_script(0, "r")},
      {"message json 8191", JsonText{json_of_size(8191)}, 3,
       "window.__BRIDGE_INTERNALS__.runCallback(5, {message: " + json_of_size(8191) + ", index: 3})"},
      {"message json 8192", JsonText{json_of_size(8192)}, 3, fetch_script(0, "{message: r, index: 3}")},
      {"message raw 1023", Bytes(1023, 9), 0,
       "window.__BRIDGE_INTERNALS__.runCallback(5, {message: new Uint8Array([" + byte_list(1023) +
           "]).buffer, index: 0})"},
      {"message raw 1024", Bytes(1024, 9), 0, fetch_script(0, "{message: r, index: 0}")},
      {"empty raw", Bytes{}, std::nullopt, "window.__BRIDGE_INTERNALS__.runCallback(5, new Uint8Array([]).buffer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue per case makes the first parked id 0, the id that the expected fetch scripts
    // name.
    ChannelDataQueue queue;
    const auto script = delivery_script(queue, kPage, 5, c.body, c.index);
    EXPECT_EQ(script, c.script);
    const bool parked = script.starts_with("window.__BRIDGE_INTERNALS__.invoke(");
    EXPECT_EQ(queue.size(), parked ? 1u : 0u);
    if (parked) {
      // What was parked must come back unchanged, with its JSON or raw kind, because the variant
      // is compared as a whole.
      EXPECT_EQ(queue.take(0, kPage), std::optional<ChannelBody>(c.body));
    }
  }
}

TEST(Channel, FetchAnswersOnceThenDataNotFound) {
  ChannelDataQueue queue;
  const auto json_id = queue.park(JsonText{"[1,2]"}, kPage);
  const auto raw_id = queue.park(Bytes{1, 2}, kPage);
  EXPECT_EQ(json_id, 0u);
  EXPECT_EQ(raw_id, 1u);

  auto json_call = fetch_call("0");
  // The lower-case name shows that the header lookup ignores case; the later raw fetch uses the
  // mixed-case form.
  json_call.headers = {{"bridge-channel-id", "0"}};
  auto first = fetch_channel_data(queue, json_call);
  EXPECT_EQ(first.kind, InvokeReply::Kind::Json);
  EXPECT_EQ(first.json, "[1,2]");
  // The first fetch took the entry out of the queue, so the same call now finds nothing under id
  // 0.
  auto second = fetch_channel_data(queue, json_call);
  EXPECT_TRUE(second.is_error());
  EXPECT_EQ(second.json, R"("data not found")");

  auto raw = fetch_channel_data(queue, fetch_call("1"));
  EXPECT_EQ(raw.kind, InvokeReply::Kind::Raw);
  EXPECT_EQ(raw.bytes, (Bytes{1, 2}));

  // An absent header, a word and a negative number share one error. It differs from "data not
  // found", which is kept for a well-formed id with nothing to give.
  for (const base::Headers& headers : {base::Headers{}, base::Headers{{"Bridge-Channel-Id", "x"}},
                                        base::Headers{{"Bridge-Channel-Id", "-1"}}}) {
    auto call = fetch_call("0");
    call.headers = headers;
    EXPECT_EQ(fetch_channel_data(queue, call).json, R"("missing channel id header")");
  }
}

// Data ids count up from 0, so any page can name one: only the web view and origin the body
// was parked for may take it, and a wrong fetch leaves it for them.
TEST(Channel, ParkedBodiesBelongToTheirWebViewAndOrigin) {
  ChannelDataQueue queue;
  const auto id = std::to_string(queue.park(JsonText{"[\"secret\"]"}, kPage));
  // Each stranger knows the right id and differs from kPage in just one respect: origin, view
  // label or port.
  const std::pair<const char*, InvokeCall> strangers[] = {
      {"remote origin, same view", fetch_call(id, "main", "https://127.0.0.1:8443/login")},
      {"same origin, other view", fetch_call(id, "other", "quendal://localhost/")},
      {"other port", fetch_call(id, "main", "quendal://localhost:1/")},
  };
  for (const auto& [name, call] : strangers) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fetch_channel_data(queue, call).json, R"("data not found")");
  }
  EXPECT_EQ(queue.size(), 1u);
  // The path /index.html plays no part in the match, so another page of the same origin in the
  // same view may collect the body.
  EXPECT_EQ(fetch_channel_data(queue, fetch_call(id, "main", "quendal://localhost/index.html")).json, R"(["secret"])");

  // A new document in (or the end of) a view drops what waits for it, and nothing else.
  queue.park(JsonText{"1"}, kPage);
  queue.park(JsonText{"2"}, kPage);
  const auto kept = queue.park(JsonText{"3"}, ParkedFor{"other", "quendal://localhost"});
  // Both bodies waiting for "main" go at once. The one for "other" has the same origin, which
  // shows that the label alone selects what is dropped.
  queue.forget_webview("main");
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_TRUE(queue.take(kept, ParkedFor{"other", "quendal://localhost"}).has_value());
}

TEST(Channel, ReadsChannelValues) {
  struct Case {
    nlohmann::json value;
    std::optional<std::uint32_t> id;
    std::string error;
  };
  // 4294967295 is the largest 32-bit id, and one more is refused instead of wrapping to 0. A sign,
  // missing digits or text before the prefix is refused as well. A JSON number fails earlier, with
  // a type error in place of the format error.
  const Case cases[] = {
      {"__CHANNEL__:42", 42, ""},
      {"__CHANNEL__:4294967295", 4294967295u, ""},
      {"__CHANNEL__:", std::nullopt, "invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format"},
      {"__CHANNEL__:4294967296", std::nullopt,
       "invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format"},
      {"42", std::nullopt, "invalid channel value `42`, expected a string in the `__CHANNEL__:ID` format"},
      {"__CHANNEL__:+5", std::nullopt, "invalid channel value `__CHANNEL__:+5`, expected a string in the `__CHANNEL__:ID` format"},
      {"x__CHANNEL__:42", std::nullopt,
       "invalid channel value `x__CHANNEL__:42`, expected a string in the `__CHANNEL__:ID` format"},
      {42, std::nullopt, "invalid type: integer `42`, expected a string"},
  };
  for (const auto& c : cases) {
    auto id = parse_channel_value(c.value);
    if (c.id) {
      ASSERT_TRUE(id.ok()) << id.error();
      EXPECT_EQ(*id, *c.id);
    } else {
      ASSERT_FALSE(id.ok()) << c.value;
      EXPECT_EQ(id.error(), c.error);
    }
  }

  InvokeCall call;
  call.body = nlohmann::json{{"onEvent", "nope"}};
  // The parse error is kept whole and prefixed with the argument and command names, so the caller
  // can tell which argument was bad.
  EXPECT_EQ(channel_argument(call, "watch", "onEvent").error(),
            "invalid args `onEvent` for command `watch`: invalid channel value `nope`, expected a string in the "
            "`__CHANNEL__:ID` format");
  call.body = nlohmann::json{{"onEvent", "__CHANNEL__:9"}};
  EXPECT_EQ(*channel_argument(call, "watch", "onEvent"), 9u);
}

TEST(Channel, SenderIndexesMessagesAndEndsWithTheCount) {
  std::vector<std::string> scripts;
  auto queue = std::make_shared<ChannelDataQueue>();
  // The callback holds `scripts` by reference, so the vector has to outlive the sender and its
  // copies.
  ChannelSender sender(5, queue, kPage, [&](std::string script) { scripts.push_back(std::move(script)); });
  sender.send(nlohmann::json{{"n", 0}});
  ChannelSender copy = sender;  // copies share the counter
  copy.send_bytes({1});
  // At 9000 bytes this is over the JSON limit and is parked. Its data id is 0, the first in this
  // queue, although its message index is 2: the two numberings are independent.
  sender.send_json_text(json_of_size(9000));
  // Closing sends an end marker whose index is the number of messages sent, here 3, so it takes
  // the next index after 0, 1 and 2.
  sender.close();
  const std::vector<std::string> expected = {
      R"(window.__BRIDGE_INTERNALS__.runCallback(5, {message: {"n":0}, index: 0}))",
      "window.__BRIDGE_INTERNALS__.runCallback(5, {message: new Uint8Array([1]).buffer, index: 1})",
      fetch_script(0, "{message: r, index: 2}"),
      R"(window.__BRIDGE_INTERNALS__.runCallback(5, {"end":true,"index":3}))",
  };
  EXPECT_EQ(scripts, expected);
  EXPECT_EQ(queue->size(), 1u);
}

TEST(Channel, SendersOnManyThreadsUseEveryIndexOnce) {
  std::mutex mutex;
  std::multiset<int> indexes;
  // The pattern is anchored to the end of an inline script, as in `index: 12})`. A parked message
  // ends in its catch handler and would not match, so the values sent here have to stay small.
  const std::regex index_pattern(R"(index: (\d+)\}\)$)");
  auto queue = std::make_shared<ChannelDataQueue>();
  ChannelSender sender(1, queue, kPage, [&](std::string script) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(script, match, index_pattern)) << script;
    // The lock protects the set when callbacks run on several sending threads at the same time.
    std::lock_guard lock(mutex);
    indexes.insert(std::stoi(match[1]));
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread works on its own copy of the sender, yet the copies draw from one counter, so 4
    // threads with 50 messages each must use 200 different indexes.
    threads.emplace_back([sender] {
      for (int i = 0; i < 50; ++i) sender.send(i);
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(indexes.size(), 200u);
  int expected = 0;
  // The multiset is sorted and keeps duplicates, so the walk must read 0, 1, 2 up to 199. An index
  // used twice, such as 0, 0, 1, fails at its second appearance.
  for (const int index : indexes) EXPECT_EQ(index, expected++);
}

}  // namespace
}  // namespace quendal::bridge
