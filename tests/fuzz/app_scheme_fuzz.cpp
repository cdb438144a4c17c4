// The app scheme: any request URI against the embedded frontend.
#include "web/app_scheme.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  static const auto assets = web::AssetTable::embedded();
  web::serve_app_request(assets, "https://127.0.0.1:8443", std::string(fuzz::as_text(data, size)));
  return 0;
}
