// The script-message fallback's reader, and the answer scripts built for a call it read.
#include "bridge/script_message.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  // Parsed once and kept for later inputs; the dereference needs this fixed text to parse.
  static const auto page = *base::Url::parse("https://127.0.0.1:8443/login");
  const auto text = fuzz::as_text(data, size);
  auto call = bridge::parse_script_message(text, page);
  if (!call) {
    // A refused call sends its error text through the script builder too.
    bridge::console_error_script(call.error());
    return 0;
  }
  bridge::ChannelDataQueue queue;
  // A body that holds no JSON leaves null as the value, so both JSON replies are still built
  // before the reply of raw bytes.
  const auto* json = std::get_if<nlohmann::json>(&call->body);
  const auto value = json ? *json : nlohmann::json();
  bridge::script_message_reply_script(*call, bridge::InvokeReply::ok(value), queue);
  bridge::script_message_reply_script(*call, bridge::InvokeReply::error_value(value), queue);
  bridge::script_message_reply_script(*call, bridge::InvokeReply::ok_bytes(bridge::Bytes(text.begin(), text.end())), queue);
  return 0;
}
