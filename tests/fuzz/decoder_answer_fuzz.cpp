// The client's reading of the image decoder's answer line, which a decoder fed hostile bytes may
// have written: any line ends in a size within the image limits or in a refusal, the same every
// time; a size it accepts reads back from the answer the helper writes for it, and an error text
// the helper writes comes back as that text.
#include <cstdlib>
#include <string>

#include "shell/image_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal::shell;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto first = read_decoder_answer(line);
  const auto second = read_decoder_answer(line);
  if (first.ok() != second.ok()) std::abort();
  if (first) {
    if (!check_image_size(first->width, first->height)) std::abort();
    const auto again = read_decoder_answer(decoder_answer_ok(first->width, first->height));
    if (!again || again->width != first->width || again->height != first->height) std::abort();
  } else if (first.error().empty()) {
    std::abort();
  }
  const auto written = decoder_answer_error(line);
  if (written.size() > kMaxDecoderAnswerLine || written.find('\n') != std::string::npos) std::abort();
  const auto refusal = read_decoder_answer(written);
  if (refusal.ok()) std::abort();
  return 0;
}
