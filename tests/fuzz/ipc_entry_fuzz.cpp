// An "ipc" scheme request as a page sends it (URI line, headers, body), routed and dispatched
// as the scheme handler does, through the real core plugins; once from the app's page and once
// from the remote page (the Origin and invoke-key headers are set, whatever the input says).
#include "bridge/ipc_request.hpp"
#include "bridge/wire_names.hpp"
#include "fuzz_input.hpp"
#include "page_entry.hpp"
#include "shell/ipc_route.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  static fuzz::PageEntry entry;
  const auto message = fuzz::split_message(fuzz::as_text(data, size));
  for (const bool remote : {false, true}) {
    base::SchemeRequest request;
    request.uri = message.first_line;
    request.method = "POST";
    for (const auto& [name, value] : message.headers) {
      if (name != "Origin" && name != bridge::wire::kInvokeKeyHeader) request.headers.emplace_back(name, value);
    }
    request.headers.emplace_back("Origin", remote ? fuzz::kRemoteOrigin : fuzz::kLocalOrigin);
    request.headers.emplace_back(std::string(bridge::wire::kInvokeKeyHeader), fuzz::kInvokeKey);
    request.body = base::to_bytes(message.body);
    request.webview_label = "main";
    auto route = shell::route_ipc_request(
        std::move(request), [](std::string_view label) -> std::optional<std::string> {
          if (label == "main") return std::string("main");
          return std::nullopt;
        },
        [](bridge::InvokeCall call) { return entry.dispatcher->admit(std::move(call)); });
    if (auto* admitted = std::get_if<bridge::AdmittedCall>(&route)) {
      (void)bridge::ipc_reply_response(entry.dispatch(std::move(admitted->call()), remote));
    }
    entry.forget();
  }
  return 0;
}
