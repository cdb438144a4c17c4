// The argument readers over a call body that a page wrote: every kind of argument a command
// reads, under the key "k".
#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "bridge/page_json.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  auto body = bridge::parse_page_json(fuzz::as_text(data, size));
  if (!body) return 0;
  bridge::InvokeCall call;
  call.body = std::move(*body);
  (void)bridge::args::required_string(call, "c", "k", bridge::args::kBorrowedString);
  (void)bridge::args::optional_string(call, "c", "k");
  (void)bridge::args::required_path_list(call, "c", "k");
  (void)bridge::args::required_u32(call, "c", "k");
  (void)bridge::channel_argument(call, "c", "k");
  if (auto value = bridge::args::optional_value(call, "c", "k"); value && value->has_value()) {
    (void)bridge::args::describe_found(**value);
    (void)bridge::to_json_text(**value);
  }
  return 0;
}
