// quendal-image-decoder: decodes one image from standard input through gdk-pixbuf's loaders and
// answers on standard output (see shell/image_decoder.hpp). It runs under the limits the client
// set before starting it; the size is checked from the header before any pixel is allocated.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "base/gobject.hpp"
#include "base/os.hpp"
#include "gtk/guard.hpp"
#include "shell/image_decoder.hpp"

namespace quendal::gtk {
namespace {

struct SizeCheck {
  shell::DecodeBudget budget;
  std::optional<Failure> refused;

  static void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer check);
};

// The loader announces the image's size from its header, before it allocates the pixels. A size
// of zero asks the loader module to stop there (gdk-pixbuf's size-function contract), so nothing
// of the refused size is ever allocated.
void SizeCheck::on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  guarded("SizeCheck::on_size_prepared", [&] {
    auto* check = static_cast<SizeCheck*>(data);
    if (auto fits = shell::check_decode_size(width < 0 ? 0 : width, height < 0 ? 0 : height, check->budget); !fits) {
      check->refused = fits.failure();
      gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
  });
}

Failure decode_failure(const base::g_error_holder& error, std::uint64_t memory_limit) {
  if (error.get() && g_error_matches(error.get(), GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY)) {
    return Failure{shell::decode_errors::too_much_memory(memory_limit)};
  }
  return Failure{shell::decode_errors::not_decoded(error.message())};
}

bool answer(std::string line) {
  line += '\n';
  return base::write_full(1, std::as_bytes(std::span(line))).error == 0;
}

// Decodes `bytes` and writes the answer; the pixels go out row by row from the decoder's own
// buffer, with an alpha byte added where the image has none.
bool decode(std::span<const std::uint8_t> bytes, const shell::DecodeBudget& budget) {
  // The limit the client set, for the text that names it.
  rlimit memory{};
  getrlimit(RLIMIT_DATA, &memory);
  const std::uint64_t memory_limit = memory.rlim_cur;
  if (bytes.empty()) return answer(shell::decoder_answer_error(shell::decode_errors::not_decoded("no data")));
  auto loader = base::g_object_ptr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  SizeCheck check{budget, std::nullopt};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(SizeCheck::on_size_prepared), &check);
  base::g_error_holder write_error;
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), write_error.out());
  base::g_error_holder close_error;
  // Closing is needed either way: it releases the module's state.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? close_error.out() : nullptr);
  const auto refuse = [](const Failure& failure) { return answer(shell::decoder_answer_error(failure.message)); };
  if (check.refused) return refuse(*check.refused);
  if (!written) return refuse(decode_failure(write_error, memory_limit));
  if (!closed) return refuse(decode_failure(close_error, memory_limit));

  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // transfer none
  if (!decoded) return refuse(Failure{shell::decode_errors::not_decoded("no image in the data")});
  const int width = gdk_pixbuf_get_width(decoded);
  const int height = gdk_pixbuf_get_height(decoded);
  if (auto fits = shell::check_decode_size(width, height, budget); !fits) return refuse(fits.failure());
  const int channels = gdk_pixbuf_get_n_channels(decoded);
  const bool alpha = gdk_pixbuf_get_has_alpha(decoded);
  if (gdk_pixbuf_get_bits_per_sample(decoded) != 8 || gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB ||
      channels != (alpha ? 4 : 3)) {
    return refuse(Failure{shell::decode_errors::not_decoded("unsupported pixel format")});
  }

  if (!answer(shell::decoder_answer_ok(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)))) {
    return false;
  }
  const int stride = gdk_pixbuf_get_rowstride(decoded);
  const guint8* pixels = gdk_pixbuf_read_pixels(decoded);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    const guint8* from = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      row[x * 4 + 0] = from[x * channels + 0];
      row[x * 4 + 1] = from[x * channels + 1];
      row[x * 4 + 2] = from[x * channels + 2];
      row[x * 4 + 3] = alpha ? from[x * channels + 3] : 255;
    }
    if (base::write_full(1, std::as_bytes(std::span(row))).error != 0) return false;
  }
  return true;
}

}  // namespace
}  // namespace quendal::gtk

int main(int argc, char** argv) {
  using namespace quendal;
  auto budget = shell::read_decoder_arguments(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  if (!budget) {
    std::fprintf(stderr, "%s\n", budget.error().c_str());
    return 2;
  }
  // The whole input first: it is at most kMaxEncodedImageBytes, which the client checked.
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (;;) {
    const auto read = base::read_full(0, std::as_writable_bytes(std::span(chunk)));
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(read.bytes));
    if (read.error != 0) return 1;
    if (read.bytes < chunk.size()) break;
    if (bytes.size() > shell::kMaxEncodedImageBytes) return 1;
  }
  return gtk::decode(bytes, *budget) ? 0 : 1;
}
