#include "web/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace quendal::web {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes one complete stream into a buffer first sized to the compressed length and grown
// as the decoder asks for more room. A truncated stream, a corrupt one and one followed by
// stray bytes all give nothing.
std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> compressed) {
  if (compressed.empty()) return std::nullopt;  // not a complete stream
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out(compressed.size());
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::size_t produced = 0;
  for (;;) {
    std::size_t available_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    const auto status =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = static_cast<std::size_t>(next_out - out.data());
    if (status == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;  // trailing bytes after the stream
      out.resize(produced);
      return out;
    }
    if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // error, or a truncated stream
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [key](const AssetEntry& entry) { return entry.key == key; });
  if (found == entries_.end()) return std::nullopt;
  return decode(found->compressed);
}

}  // namespace quendal::web
