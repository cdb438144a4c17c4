/*
 * Turns native values into scripts that run a page callback, and holds back bodies too large for a
 * script. Small bodies are written straight into the script; a larger one is parked under a fresh
 * id, and the script makes the page call back for it with that id in a header. That call ends in
 * fetch_channel_data, which takes the body out of the queue if the asking page matches the owner.
 * ChannelSender builds on this for message streams, numbering its messages through a counter
 * shared by its copies.
 */
#include "bridge/channel.hpp"

#include "bridge/errors.hpp"
#include "bridge/args.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/wire_names.hpp"

namespace quendal::bridge {
namespace {

namespace texts {

std::string invalid_channel_value(std::string_view received) {
  return "invalid channel value `" + std::string(received) + "`, expected a string in the `" +
         std::string(bridge::wire::kChannelPrefix) + "ID` format";
}

constexpr std::string_view kMissingChannelId = "missing channel id header";
constexpr std::string_view kDataNotFound = "data not found";

}  // namespace texts

std::string byte_array_literal(const Bytes& bytes) {
  std::string text = "[";
  // Each byte needs at most three digits and a comma, and the brackets add two. Bytes {7, 255}
  // give "[7,255]".
  text.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(bytes[i]);
  }
  text += ']';
  return text;
}

// The data is inserted unquoted, so it must already be script text: a JSON literal or a variable
// name. With data "r" and index 3 the result is {message: r, index: 3}.
std::string as_message(std::string_view data, std::optional<std::uint32_t> index) {
  if (!index) return std::string(data);
  return "{message: " + std::string(data) + ", index: " + std::to_string(*index) + "}";
}

// The inline form of `body`, or nothing when it is too large to be written into a script.
std::optional<std::string> inline_data(const ChannelBody& body) {
  if (const auto* json = std::get_if<JsonText>(&body)) {
    if (json->text.size() <= kMaxInlineJsonBytes) return json->text;
    return std::nullopt;
  }
  const auto& bytes = std::get<Bytes>(body);
  // The limit counts raw bytes, not script characters: 1023 bytes can grow to about 4 KB of digits
  // and commas, while 1024 bytes are parked.
  if (bytes.size() <= kMaxInlineRawBytes) return "new Uint8Array(" + byte_array_literal(bytes) + ").buffer";
  return std::nullopt;
}

}  // namespace

// Owner and asker are compared field by field in `take`, so both sides must derive the label and
// origin the same way.
ParkedFor parked_for(const InvokeCall& call) { return ParkedFor{call.webview_label, call.origin.origin()}; }

std::uint32_t ChannelDataQueue::park(ChannelBody body, ParkedFor owner) {
  // Relaxed order is enough because the counter only hands out numbers; the map itself is guarded
  // by the mutex.
  const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  // After 4294967295 the counter returns to 0, and a body still waiting under a reused id is
  // replaced.
  entries_.insert_or_assign(id, Entry{std::move(body), std::move(owner)});
  return id;
}

std::optional<ChannelBody> ChannelDataQueue::take(std::uint32_t id, const ParkedFor& asker) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  // An unknown id and a foreign owner give the same answer, so the asker cannot tell them apart.
  if (found == entries_.end() || !(found->second.owner == asker)) return std::nullopt;
  // The body is moved out first, since erasing destroys the entry.
  ChannelBody body = std::move(found->second.body);
  entries_.erase(found);
  return body;
}

void ChannelDataQueue::forget_webview(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [label](const auto& entry) { return entry.second.owner.webview_label == label; });
}

std::size_t ChannelDataQueue::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string run_callback_script(std::uint32_t callback, std::string_view data) {
  return "window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(callback) + ", " + std::string(data) + ")";
}

std::string delivery_script(ChannelDataQueue& queue, const ParkedFor& owner, std::uint32_t callback, ChannelBody body,
                            std::optional<std::uint32_t> index) {
  // `inline_data` only reads the body, so it is still whole when it has to be parked below.
  if (auto data = inline_data(body)) return run_callback_script(callback, as_message(*data, index));
  // Parking comes before the script is built, because the script carries the id and may fetch as
  // soon as it runs.
  const std::uint32_t data_id = queue.park(std::move(body), owner);
  // The fetched reply is bound to `r`, and that name stands where the inline data would have been,
  // so the callback sees the same shape either way.
  return "window.__BRIDGE_INTERNALS__.invoke(" + to_json_text(std::string(bridge::wire::kChannelFetchCommand)) +
         ", null, {headers: {" + to_json_text(std::string(bridge::wire::kChannelIdHeader)) + ": \"" +
         std::to_string(data_id) + "\"}}).then((r) => " + run_callback_script(callback, as_message("r", index)) +
         ").catch((e) => console.error(e))";
}

Result<std::uint32_t> parse_channel_value(const nlohmann::json& value) {
  // A non-string is named by its type, as every other argument of the wrong type is.
  if (!value.is_string()) return Failure{errors::invalid_type(args::describe_found(value), args::kString)};
  const auto& text = value.get_ref<const std::string&>();
  const std::string_view view(text);
  if (view.starts_with(bridge::wire::kChannelPrefix)) {
    // Digits only: unlike the callback headers, a channel value takes no leading "+".
    const auto digits = view.substr(bridge::wire::kChannelPrefix.size());
    if (digits.starts_with('+')) return Failure{texts::invalid_channel_value(text)};
    if (const auto id = parse_decimal_u32(digits)) return *id;
  }
  // Reached for a missing prefix and for digits that do not parse as a 32-bit number; both quote
  // the whole value received.
  return Failure{texts::invalid_channel_value(text)};
}

Result<std::uint32_t> channel_argument(const InvokeCall& call, std::string_view command, std::string_view key) {
  auto value = args::required_value(call, command, key);
  // This failure is passed on as it stands; only a malformed channel value is wrapped with the key
  // and command below.
  if (!value) return value.failure();
  auto id = parse_channel_value(*value);
  if (!id) return Failure{errors::invalid_args(key, command, id.error())};
  return id;
}

ChannelSender::ChannelSender(std::uint32_t callback, std::shared_ptr<ChannelDataQueue> queue, ParkedFor owner,
                             EvaluateScript evaluate)
    : state_(std::make_shared<State>()) {
  state_->callback = callback;
  state_->queue = std::move(queue);
  state_->owner = std::move(owner);
  state_->evaluate = std::move(evaluate);
}

void ChannelSender::send(const nlohmann::json& message) const { deliver(JsonText{to_json_text(message)}); }

void ChannelSender::send_json_text(std::string json) const { deliver(JsonText{std::move(json)}); }

void ChannelSender::send_bytes(Bytes bytes) const { deliver(std::move(bytes)); }

void ChannelSender::deliver(ChannelBody body) const {
  // `fetch_add` returns the old value, so the first message has index 0. Concurrent sends get
  // distinct indexes even if their scripts are handed over in another order.
  const std::uint32_t index = state_->sent.fetch_add(1);
  state_->evaluate(delivery_script(*state_->queue, state_->owner, state_->callback, std::move(body), index));
}

void ChannelSender::close() const {
  // After messages 0, 1 and 2 the index here is 3. The end marker is not counted and is sent
  // without the {message, index} wrapper. Close after the last send, as later messages are missing
  // from this count.
  const nlohmann::json end = {{"end", true}, {"index", state_->sent.load()}};
  state_->evaluate(delivery_script(*state_->queue, state_->owner, state_->callback, JsonText{to_json_text(end)}));
}

InvokeReply fetch_channel_data(ChannelDataQueue& queue, const InvokeCall& call) {
  const auto header = base::find_header(call.headers, bridge::wire::kChannelIdHeader);
  const auto id = header ? parse_decimal_u32(*header) : std::nullopt;
  // A missing header and one that is not a decimal number get the same error.
  if (!id) return InvokeReply::error_message(texts::kMissingChannelId);
  // Taking removes the body, so a second fetch with the same id is answered with "data not found".
  auto body = queue.take(*id, parked_for(call));
  if (!body) return InvokeReply::error_message(texts::kDataNotFound);
  if (auto* json = std::get_if<JsonText>(&*body)) return InvokeReply::ok_json_text(std::move(json->text));
  return InvokeReply::ok_bytes(std::move(std::get<Bytes>(*body)));
}

}  // namespace quendal::bridge
