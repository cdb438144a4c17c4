#pragma once
// Channels: ordered messages from native code to a page-side callback, and the parking of
// bodies too large to pass through script evaluation. Large bodies wait in the
// ChannelDataQueue until the page fetches them over the custom scheme.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/invoke.hpp"
#include "base/result.hpp"
#include "base/scheme.hpp"

namespace quendal::bridge {

// Bodies up to these sizes are written into the evaluated script; larger ones are parked.
inline constexpr std::size_t kMaxInlineJsonBytes = 8191;
inline constexpr std::size_t kMaxInlineRawBytes = 1023;

// A body to deliver: serialized JSON, or raw bytes that reach the page as an ArrayBuffer.
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};
using ChannelBody = std::variant<JsonText, Bytes>;

// The page a parked body waits for: the web view and the origin of the call it answers.
struct ParkedFor {
  std::string webview_label;
  std::string origin;
  bool operator==(const ParkedFor&) const = default;
};
// The owner of what is parked in answer to `call`.
ParkedFor parked_for(const InvokeCall& call);

// Parked bodies by data id. Ids come from a wrapping 32-bit counter that starts at 0. An entry
// is bound to the page it was parked for and lives until that page fetches it or its web view
// drops it (a new document, a closed view); ids are guessable, so another page's fetch finds
// nothing and leaves the entry in place.
class ChannelDataQueue {
 public:
  // Stores `body` for `owner` under the next data id and returns that id.
  std::uint32_t park(ChannelBody body, ParkedFor owner);
  // Removes and returns the body under `id` when it was parked for `asker`.
  std::optional<ChannelBody> take(std::uint32_t id, const ParkedFor& asker);
  // Drops every entry parked for the web view `label`.
  void forget_webview(std::string_view label);
  std::size_t size() const;

 private:
  struct Entry {
    ChannelBody body;
    ParkedFor owner;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> entries_;
  std::atomic<std::uint32_t> next_id_{0};
};

// "window.__BRIDGE_INTERNALS__.runCallback(<callback>, <data>)", `data` being script text.
std::string run_callback_script(std::uint32_t callback, std::string_view data);

// The script that delivers `body` to `callback`: inline when small, else parked in `queue` for
// `owner` and fetched by the page. With an `index` the data arrives as {message, index} (a
// channel message).
std::string delivery_script(ChannelDataQueue& queue, const ParkedFor& owner, std::uint32_t callback, ChannelBody body,
                            std::optional<std::uint32_t> index = std::nullopt);

// A channel argument: the text "__CHANNEL__:" followed by the decimal callback id.
Result<std::uint32_t> parse_channel_value(const nlohmann::json& value);
// The channel argument under `key` of `command`, failures as "invalid args" texts.
Result<std::uint32_t> channel_argument(const InvokeCall& call, std::string_view command, std::string_view key);

// The native end of a page's channel. Copies share one message counter, and every member may
// be called from any thread provided `evaluate` may (it hands the script to the main thread).
class ChannelSender {
 public:
  using EvaluateScript = std::function<void(std::string script)>;

  ChannelSender(std::uint32_t callback, std::shared_ptr<ChannelDataQueue> queue, ParkedFor owner,
                EvaluateScript evaluate);

  std::uint32_t callback() const { return state_->callback; }

  void send(const nlohmann::json& message) const;
  void send_json_text(std::string json) const;
  void send_bytes(Bytes bytes) const;
  // Sends {"end":true,"index":<messages sent>}; the page then delivers what is still due.
  void close() const;

 private:
  void deliver(ChannelBody body) const;

  struct State {
    std::uint32_t callback;
    std::shared_ptr<ChannelDataQueue> queue;
    ParkedFor owner;
    EvaluateScript evaluate;
    std::atomic<std::uint32_t> sent{0};
  };
  std::shared_ptr<State> state_;
};

// The channel fetch command: answers the body parked for the calling page under the
// Bridge-Channel-Id header of `call` and forgets it.
InvokeReply fetch_channel_data(ChannelDataQueue& queue, const InvokeCall& call);

}  // namespace quendal::bridge
