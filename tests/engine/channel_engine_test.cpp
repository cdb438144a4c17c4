// Channels in a real page: ordered delivery, the end message, and parked large messages fetched
// over the custom scheme.

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

// Loads the starter page before each test, so every script below can build its channel from the
// bridge objects of an app-scheme page.
class ChannelEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    load_uri("quendal://localhost/index.html");
  }
};

// The page resolves its promise 50 ms after the third message rather than inside onmessage,
// because the callback can still be registered while that handler is running. The array comparison
// fails on a wrong order as well as on a lost or repeated message.
TEST_F(ChannelEngineTest, MessagesReachOnmessageInIndexOrderAndTheCallbackGoesAfterTheLast) {
  const auto outcome = run_async(
      "const core = window.__BRIDGE__.core; const seen = []; const channel = new core.Channel();"
      "let registeredAtLast = null;"
      "const done = new Promise((resolve) => { channel.onmessage = (m) => { seen.push(m);"
      " if (seen.length === 3) setTimeout(resolve, 50); }; });"
      "await core.invoke('plugin:test|channel_out_of_order', {channel});"
      "await done;"
      "return {seen, registered: window.__BRIDGE_INTERNALS__.callbacks.has(channel.id)};");
  EXPECT_EQ(outcome["seen"], (json{"message 0", "message 1", "message 2"}));
  EXPECT_EQ(outcome["registered"], false);
}

TEST_F(ChannelEngineTest, AClosedChannelDeliversEverythingThenUnregisters) {
  // The three messages are a string, an object and an array, so each must reach onmessage as the
  // parsed value and not as its JSON text.
  const auto outcome = run_async(
      "const core = window.__BRIDGE__.core; const seen = []; const channel = new core.Channel();"
      "const done = new Promise((resolve) => { channel.onmessage = (m) => { seen.push(m);"
      " if (seen.length === 3) setTimeout(resolve, 50); }; });"
      "await core.invoke('plugin:test|channel_send', {channel, messages: ['a', {b: 1}, [2]]});"
      "await done;"
      "return {seen, registered: window.__BRIDGE_INTERNALS__.callbacks.has(channel.id)};");
  // In this initialiser {{"b", 1}} becomes the object {"b": 1}, since its one element is a pair
  // that starts with a string, while {2} becomes the array [2].
  EXPECT_EQ(outcome["seen"], (json{"a", {{"b", 1}}, {2}}));
  EXPECT_EQ(outcome["registered"], false);
}

// Exactly the messages over the inline limits (1023 raw bytes, 8191 bytes of JSON) are parked:
// each costs the page one fetch of the channel data, which the page's own fetch() sees.
TEST_F(ChannelEngineTest, LargeMessagesAreParkedAndFetchedIntact) {
  // Taken before the script so that the same queue can be checked for leftovers at the end.
  const auto queue = application().channel_queue();
  // Each kind of message is sent once over its limit and once exactly on it: 1048576 and 1023 raw
  // bytes, 8192 and 8191 bytes of JSON. The wrapper around window.fetch notes the channel data id
  // and passes the call on; the real fetch is put back before the result is built. Bytes follow i
  // % 251, a period that does not divide a power of two, so a block that is shifted or repeated
  // shows up.
  const auto outcome = run_async(
      "const core = window.__BRIDGE__.core; const seen = []; const channel = new core.Channel();"
      "const fetched = []; const realFetch = window.fetch;"
      "window.fetch = (url, init) => { if (String(url).includes(encodeURIComponent('plugin:__BRIDGE_CHANNEL__|fetch')))"
      " fetched.push(init.headers['Bridge-Channel-Id'] || (init.headers.get && init.headers.get('Bridge-Channel-Id')));"
      " return realFetch(url, init); };"
      "const done = new Promise((resolve) => { channel.onmessage = (m) => { seen.push(m);"
      " if (seen.length === 4) resolve(); }; });"
      "await core.invoke('plugin:test|channel_send', {channel, raw_sizes: [1048576, 1023], json_sizes: [8192, 8191]});"
      "await done;"
      "window.fetch = realFetch;"
      "const bytes = new Uint8Array(seen[0]); let intact = bytes.length === 1048576;"
      "for (let i = 0; intact && i < bytes.length; i++) intact = bytes[i] === i % 251;"
      "return {rawInline: new Uint8Array(seen[1]).length, jsonLength: JSON.stringify(seen[2]).length,"
      " jsonInline: JSON.stringify(seen[3]).length, rawIntact: intact, fetches: fetched.length,"
      " distinctIds: new Set(fetched).size};");
  // Two fetches with two distinct ids mean that each parked message was fetched once under its own
  // id.
  EXPECT_EQ(outcome, (json{{"rawInline", 1023}, {"jsonLength", 8192}, {"jsonInline", 8191}, {"rawIntact", true},
                           {"fetches", 2}, {"distinctIds", 2}}));
  // Both were parked and both were fetched: nothing is left behind.
  EXPECT_EQ(queue->size(), 0u);
}

}  // namespace
}  // namespace quendal::engine_tests
