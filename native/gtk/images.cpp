// Image decoding through gdk-pixbuf's loaders, with the size checked before any pixel is stored.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "gtk/facilities.hpp"

namespace quendal::gtk {
namespace {

// Carries a refusal out of the loader's C callback, which has no way to return one; `refused`
// stays empty while the announced size is acceptable.
struct SizeCheck {
  std::optional<Failure> refused;

  static void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer check);
};

// The loader announces the image's size before it allocates the pixels. A size of zero asks the
// loader module to stop there (gdk-pixbuf's size-function contract), so nothing of the refused
// size is ever allocated.
void SizeCheck::on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  if (auto fits = shell::check_image_size(width < 0 ? 0 : width, height < 0 ? 0 : height); !fits) {
    check->refused = fits.failure();
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

Failure decode_failure(const base::g_error_holder& error) {
  return Failure{std::string("the image could not be decoded: ") + error.message()};
}

}  // namespace

Result<shell::Image> NativeFacilities::decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Failure{"the image could not be decoded: no data"};
  auto loader = base::g_object_ptr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  // The handler writes through this pointer while the loader is being written to or closed, so
  // `check` has to stay in scope across both calls.
  SizeCheck check;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(SizeCheck::on_size_prepared), &check);
  base::g_error_holder write_error;
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), write_error.out());
  base::g_error_holder close_error;
  // Closing is needed either way: it releases the module's state.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? close_error.out() : nullptr);
  // The refusal is looked at first: stopping the loader with a zero size can also make the write
  // or the close fail, and that vaguer error would otherwise hide the real reason.
  if (check.refused) return *check.refused;
  if (!written) return decode_failure(write_error);
  if (!closed) return decode_failure(close_error);

  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // transfer none
  if (!decoded) return Failure{"the image could not be decoded: no image in the data"};
  const int width = gdk_pixbuf_get_width(decoded);
  const int height = gdk_pixbuf_get_height(decoded);
  // The size is checked again on the decoded pixbuf itself, since the buffer below is sized from
  // these numbers and not from the announced ones.
  if (auto fits = shell::check_image_size(width, height); !fits) return fits.failure();
  if (gdk_pixbuf_get_bits_per_sample(decoded) != 8 || gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB) {
    return Failure{"the image could not be decoded: unsupported pixel format"};
  }
  // Gives three-channel images an opaque alpha channel and keeps the alpha of those that have one,
  // so the copy below can count on four bytes a pixel.
  auto rgba = base::g_object_ptr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!rgba) return Failure{"the image could not be decoded: out of memory"};

  shell::Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // Rows are copied one by one because the pixbuf's stride may include padding, while the result
  // is packed: with a width of 3, row 1 starts at byte 12 of `image.rgba`.
  for (int row = 0; row < height; ++row) {
    std::memcpy(image.rgba.data() + static_cast<std::size_t>(row) * width * 4,
                pixels + static_cast<std::size_t>(row) * stride, static_cast<std::size_t>(width) * 4);
  }
  return image;
}

// The bytes are copied and the pixbuf holds its own reference to them, so the result may outlive
// `image`. Rows are packed, 64 bytes each for a width of 16.
base::g_object_ptr<GdkPixbuf> pixbuf_of(const shell::Image& image) {
  auto bytes = base::g_bytes_ptr::adopt(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return base::g_object_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width) * 4));
}

}  // namespace quendal::gtk
