// The channel fetch command's header reader, against a queue holding bodies for two pages.
#include "bridge/channel.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  auto message = fuzz::split_message(fuzz::as_text(data, size));
  bridge::ChannelDataQueue queue;
  queue.park(bridge::JsonText{"[1]"}, {"main", "quendal://localhost"});
  queue.park(bridge::Bytes{1, 2, 3}, {"main", "https://127.0.0.1:8443"});
  bridge::InvokeCall call;
  call.headers = std::move(message.headers);
  call.webview_label = "main";
  // The first line is the calling page's URL.
  call.origin = base::Url::parse(message.first_line).value_or(base::Url{});
  bridge::fetch_channel_data(queue, call);
  return 0;
}
