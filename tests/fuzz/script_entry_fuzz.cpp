// A script message as a page posts it, dispatched as the web view's handler does, through the
// real core plugins, and its reply written as the script the page would run; once from the
// app's page and once from the remote page (the invoke key is set, whatever the input says).
#include "bridge/script_message.hpp"
#include "fuzz_input.hpp"
#include "page_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  static fuzz::PageEntry entry;
  const auto text = fuzz::as_text(data, size);
  for (const bool remote : {false, true}) {
    const auto page = base::Url::parse(remote ? "https://127.0.0.1:8443/login" : "quendal://localhost/index.html");
    auto call = bridge::parse_script_message(text, *page);
    if (!call) {
      (void)bridge::console_error_script(call.error());
      continue;
    }
    call->invoke_key = fuzz::kInvokeKey;
    call->window_label = call->webview_label = "main";
    const auto reply_context = *call;
    const auto reply = entry.dispatch(std::move(*call), remote);
    (void)bridge::script_message_reply_script(reply_context, reply, *entry.channels);
    entry.forget();
  }
  return 0;
}
