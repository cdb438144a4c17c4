// The image and resources facilities: images held by id, decoded off the main thread.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/os.hpp"
#include "base/task_runtime.hpp"
#include "bridge/args.hpp"
#include "shell/facilities.hpp"
#include "shell/svg_budget.hpp"

namespace quendal::shell {
namespace {

using nlohmann::json;

std::string too_large_encoded() {
  return "the image data is larger than the limit of " + std::to_string(kMaxEncodedImageBytes >> 20) + " MiB";
}

bridge::InvokeReply reply_of(const Result<json>& result) {
  return result ? bridge::InvokeReply::ok(*result) : bridge::InvokeReply::error_message(result.error());
}

// The bytes of an encoded image as the page lists them, refused uncopied beyond the limit.
Result<std::vector<std::uint8_t>> encoded_bytes(const json& value, std::string_view command, std::string_view key) {
  if (value.is_array() && value.size() > kMaxEncodedImageBytes) return Failure{too_large_encoded()};
  return bridge::args::bytes_of(value, command, key);
}

// Decoding takes one of the few decode places, and what it gives counts against the web
// view's image budget: checked by the decoder from the image's header, and again when the
// pixels are taken (another decode of the web view may have finished meanwhile).
Result<ImagePtr> decode_held(std::span<const std::uint8_t> bytes, std::string_view webview_label,
                             ResourceTable& resources, NativeHost& native) {
  auto slot = resources.begin_decode();
  if (!slot) return slot.failure();
  if (auto fits = check_svg_budget(bytes); !fits) return fits.failure();
  auto image = native.decode_image(bytes, {resources.held_image_bytes(webview_label), resources.held_image_limit()});
  if (!image) return image.failure();
  return resources.hold_image(webview_label, std::move(*image));
}

// The lookup passes the calling web view's label along with the id, so what a number refers to is
// decided for that web view.
Result<ImagePtr> image_of_rid(const bridge::InvokeCall& call, std::string_view command, const ResourceTable& resources) {
  auto rid = bridge::args::required_u32(call, command, "rid");
  if (!rid) return rid.failure();
  return resources.image(call.webview_label, *rid);
}

class ImagePlugin final : public bridge::Plugin {
 public:
  ImagePlugin(ResourceTable& resources, NativeHost& native) : resources_(resources), native_(native) {}

  std::string_view name() const override { return "image"; }

  // Returns false, without responding, for a command it does not know. True means the call was
  // taken, not that it worked. For the two decode commands the reply may come after this returns,
  // from the task.
  bool handle(std::string_view command, bridge::InvokeCall& call, const bridge::Responder& respond) override {
    if (command == "new") {
      respond(reply_of(create(call)));
    } else if (command == "from_bytes" || command == "from_path") {
      decode(command, call, respond);
    } else if (command == "rgba") {
      auto image = image_of_rid(call, command, resources_);
      respond(image ? bridge::InvokeReply::ok_bytes((*image)->rgba) : bridge::InvokeReply::error_message(image.error()));
    } else if (command == "size") {
      auto image = image_of_rid(call, command, resources_);
      respond(image ? bridge::InvokeReply::ok(json{{"width", (*image)->width}, {"height", (*image)->height}})
                    : bridge::InvokeReply::error_message(image.error()));
    } else {
      return false;
    }
    return true;
  }

 private:
  // Each step returns its failure at once, so nothing is held or given an id until image_from_rgba
  // has accepted the pixels for the stated size.
  Result<json> create(const bridge::InvokeCall& call) {
    auto width = bridge::args::required_u32(call, "new", "width");
    if (!width) return width.failure();
    auto height = bridge::args::required_u32(call, "new", "height");
    if (!height) return height.failure();
    // The size is checked before the pixel list is copied out of the arguments.
    if (auto fits = check_image_size(*width, *height); !fits) return fits.failure();
    auto rgba = bridge::args::required_bytes(call, "new", "rgba");
    if (!rgba) return rgba.failure();
    auto image = image_from_rgba(std::move(*rgba), *width, *height);
    if (!image) return image.failure();
    auto held = resources_.hold_image(call.webview_label, std::move(*image));
    if (!held) return held.failure();
    return json(resources_.add(call.webview_label, *held));
  }

  // Reading the arguments happens here; reading the file and decoding on the task runtime.
  void decode(std::string_view command, const bridge::InvokeCall& call, const bridge::Responder& respond) {
    EncodedImage encoded;
    if (command == "from_bytes") {
      auto value = bridge::args::required_value(call, command, "bytes");
      if (!value) return respond(bridge::InvokeReply::error_message(value.error()));
      auto read = encoded_bytes(*value, command, "bytes");
      if (!read) return respond(bridge::InvokeReply::error_message(read.error()));
      encoded.bytes = std::move(*read);
    } else {
      auto text = bridge::args::required_string(call, command, "path");
      if (!text) return respond(bridge::InvokeReply::error_message(text.error()));
      encoded.path = std::move(*text);
    }
    base::spawn_task([this, encoded = std::move(encoded), webview = call.webview_label, respond]() mutable {
      auto image = decode_encoded(std::move(encoded), webview, resources_, native_);
      if (!image) return respond(bridge::InvokeReply::error_message(image.error()));
      respond(bridge::InvokeReply::ok(resources_.add(webview, *image)));
    });
  }

  ResourceTable& resources_;
  NativeHost& native_;
};

}  // namespace

Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
  const auto failed = [&](int error) {
    // The reading runs on a worker thread: the error text comes from the thread-safe category.
    return Failure{"failed to read the image file `" + path +
                   "`: " + std::error_code(error, std::generic_category()).message()};
  };
  const auto not_regular = [&] { return Failure{"failed to read the image file `" + path + "`: not a regular file"}; };
  // Opened first and then looked at, through the one descriptor: nothing can be swapped in
  // between. Non-blocking, so that a FIFO or a device there cannot hold a worker in the open;
  // a link is not followed.
  const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file) return errno == ELOOP ? not_regular() : failed(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return not_regular();
  if (static_cast<std::uint64_t>(info.st_size) > kMaxEncodedImageBytes) return Failure{too_large_encoded()};
  // What the file held when it was looked at, and no more: one that grows meanwhile is read as
  // far as that size.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const auto read = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return failed(errno);
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  bytes.resize(got);
  return bytes;
}

Result<ImageArgument> image_argument(const json& value, std::string_view webview_label, const ResourceTable& resources,
                                     std::string_view command, std::string_view key) {
  if (value.is_number_integer()) {
    auto rid = bridge::args::u32_of(value, command, key);
    if (!rid) return rid.failure();
    auto image = resources.image(webview_label, *rid);
    if (!image) return image.failure();
    return ImageArgument{*image};
  }
  EncodedImage encoded;
  if (value.is_string()) {
    encoded.path = value.get<std::string>();
  } else if (value.is_array()) {
    auto read = encoded_bytes(value, command, key);
    if (!read) return read.failure();
    encoded.bytes = std::move(*read);
  } else {
    return bridge::args::wrong_type(key, command, value, "an image resource id, path or bytes");
  }
  return ImageArgument{std::move(encoded)};
}

Result<ImagePtr> decode_encoded(EncodedImage image, std::string_view webview_label, ResourceTable& resources,
                                NativeHost& native) {
  if (image.path) {
    auto read = read_image_file(*image.path);
    if (!read) return read.failure();
    image.bytes = std::move(*read);
  }
  return decode_held(image.bytes, webview_label, resources, native);
}

bridge::PluginPtr make_image_plugin(ResourceTable& resources, NativeHost& native) {
  return std::make_shared<ImagePlugin>(resources, native);
}

// The command keeps a reference to the table, which must outlive the plugin. A successful close
// replies with JSON null.
bridge::PluginPtr make_resources_plugin(ResourceTable& resources) {
  auto plugin = std::make_shared<TablePlugin>("resources");
  plugin->add("close", [&resources](bridge::InvokeCall& call) -> Result<json> {
    auto rid = bridge::args::required_u32(call, "close", "rid");
    if (!rid) return rid.failure();
    if (auto closed = resources.close(call.webview_label, *rid); !closed) return closed.failure();
    return json();
  });
  return plugin;
}

}  // namespace quendal::shell
