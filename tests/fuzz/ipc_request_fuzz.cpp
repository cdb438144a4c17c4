// The "ipc" scheme's reader: URI, headers and body of a POST, as a page can send them.
#include "bridge/ipc_request.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  auto message = fuzz::split_message(fuzz::as_text(data, size));
  base::SchemeRequest request;
  request.uri = message.first_line;
  request.method = "POST";
  request.headers = std::move(message.headers);
  request.body = base::to_bytes(message.body);
  request.webview_label = "main";
  auto call = bridge::read_ipc_request(std::move(request));
  if (!call) {
    bridge::ipc_failure_response(call.error());
    return 0;
  }
  // The reply path of a call read: its body echoed back as an answer.
  if (auto* json = std::get_if<nlohmann::json>(&call->body)) {
    bridge::ipc_reply_response(bridge::InvokeReply::ok(*json));
    bridge::ipc_reply_response(bridge::InvokeReply::error_value(*json));
  } else {
    bridge::ipc_reply_response(bridge::InvokeReply::ok_bytes(std::get<bridge::Bytes>(call->body)));
  }
  return 0;
}
