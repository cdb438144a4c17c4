// URL parsing and the text helpers that page bytes pass through.
#include "base/text.hpp"
#include "base/url.hpp"
#include "bridge/ipc_request.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  const auto text = fuzz::as_text(data, size);
  // The stored text of a parsed URL goes through the parser once more, with no check on the
  // result.
  if (auto url = base::Url::parse(text)) {
    (void)url->origin();
    (void)url->effective_port();
    (void)base::Url::parse(url->text);
  }
  // Decoding can yield bytes that are not UTF-8, so the repair sees them as well as the raw input.
  const auto decoded = base::percent_decode(text);
  (void)base::utf8_lossy(decoded);
  (void)base::utf8_lossy(text);
  (void)bridge::parse_media_type(text);
  (void)bridge::parse_decimal_u32(text);
  (void)bridge::is_token(text);
  (void)base::is_header_text(text);
  return 0;
}
