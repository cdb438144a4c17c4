// Image decoding in the helper process (gtk/image_decoder_main.cpp), and images as pixbufs.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <mutex>

#include "gtk/facilities.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/sandbox.hpp"

namespace quendal::gtk {
namespace {

// Guards decoder_limits: the setter writes it and decode_image reads it under this lock, so the
// two may run on different threads.
std::mutex limits_mutex;
shell::DecoderLimits decoder_limits;

// The helper beside the running executable (see shell::kImageDecoderFromExecutableDirectory).
const std::string& decoder_path() {
  // Resolved once, on the first call; the language makes this initialization safe when several
  // threads decode at the same time.
  static const std::string path = [] {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (executable.parent_path() / std::string(shell::kImageDecoderFromExecutableDirectory))
        .lexically_normal()
        .string();
  }();
  return path;
}

}  // namespace

void set_image_decoder_limits_for_tests(const shell::DecoderLimits& limits) {
  std::lock_guard lock(limits_mutex);
  decoder_limits = limits;
}

Result<shell::Image> NativeFacilities::decode_image(std::span<const std::uint8_t> bytes, const shell::DecodeBudget& budget) {
  // Empty input gets its answer here, without the cost of starting a helper process.
  if (bytes.empty()) return Failure{shell::decode_errors::not_decoded("no data")};
  shell::DecoderLimits limits;
  {
    // The lock covers only the copy, so a slow decode holds up neither other decodes nor the
    // setter.
    std::lock_guard lock(limits_mutex);
    limits = decoder_limits;
  }
  return shell::run_image_decoder(shell::decoder_command(decoder_path(), web_content_confined(), budget), bytes, limits);
}

void NativeFacilities::post_to_main(std::function<void()> work) { gtk::post_to_main(std::move(work)); }

base::g_object_ptr<GdkPixbuf> pixbuf_of(const shell::Image& image) {
  // g_bytes_new copies the pixels, so the pixbuf may outlive `image`. Rows are packed without
  // padding: an image 10 pixels wide has a stride of 40 bytes.
  auto bytes = base::g_bytes_ptr::adopt(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return base::g_object_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width) * 4));
}

}  // namespace quendal::gtk
