// Channels in a real page: ordered delivery, the end message, and parked large messages fetched
// over the custom scheme.

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

class ChannelEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    load_uri("quendal://localhost/index.html");
  }
};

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
  const auto outcome = run_async(
      "const core = window.__BRIDGE__.core; const seen = []; const channel = new core.Channel();"
      "const done = new Promise((resolve) => { channel.onmessage = (m) => { seen.push(m);"
      " if (seen.length === 3) setTimeout(resolve, 50); }; });"
      "await core.invoke('plugin:test|channel_send', {channel, messages: ['a', {b: 1}, [2]]});"
      "await done;"
      "return {seen, registered: window.__BRIDGE_INTERNALS__.callbacks.has(channel.id)};");
  EXPECT_EQ(outcome["seen"], (json{"a", {{"b", 1}}, {2}}));
  EXPECT_EQ(outcome["registered"], false);
}

TEST_F(ChannelEngineTest, LargeMessagesAreParkedAndFetchedIntact) {
  const auto queue = application().channel_queue();
  const auto outcome = run_async(
      "const core = window.__BRIDGE__.core; const seen = []; const channel = new core.Channel();"
      "const done = new Promise((resolve) => { channel.onmessage = (m) => { seen.push(m);"
      " if (seen.length === 2) resolve(); }; });"
      "await core.invoke('plugin:test|channel_send', {channel, raw_sizes: [1048576], json_sizes: [8192]});"
      "await done;"
      "const bytes = new Uint8Array(seen[0]); let intact = bytes.length === 1048576;"
      "for (let i = 0; intact && i < bytes.length; i++) intact = bytes[i] === i % 251;"
      "return {jsonLength: JSON.stringify(seen[1]).length, rawIntact: intact};");
  EXPECT_EQ(outcome, (json{{"jsonLength", 8192}, {"rawIntact", true}}));
  // Both were parked and both were fetched: nothing is left behind.
  EXPECT_EQ(queue->size(), 0u);
}

}  // namespace
}  // namespace quendal::engine_tests
