#pragma once
// The resource-holding core facilities (resources, image, menu), built by make_core_plugins.

#include <string>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/plugin.hpp"
#include "shell/core_plugins.hpp"

namespace quendal::shell {

bridge::PluginPtr make_resources_plugin(ResourceTable& resources);
bridge::PluginPtr make_image_plugin(ResourceTable& resources, NativeHost& native);
bridge::PluginPtr make_menu_plugin(const CoreServices& services);

// An image the page gives encoded: a file path, or the bytes themselves. Read from the
// arguments on the main thread; the file is read and the image decoded by decode_encoded.
struct EncodedImage {
  std::optional<std::string> path;
  std::vector<std::uint8_t> bytes;
};
// An image argument as the page sends it: a resource id (the image, at once) or a file path or
// bytes (to be decoded, which may take as long as the decoder's limits).
using ImageArgument = std::variant<ImagePtr, EncodedImage>;
Result<ImageArgument> image_argument(const nlohmann::json& value, std::string_view webview_label,
                                     const ResourceTable& resources, std::string_view command, std::string_view key);
// Reads the file of a path and decodes, under the table's decode and image limits, as the web
// view's. Blocks for as long as the decode: for the task runtime, never the main thread.
Result<ImagePtr> decode_encoded(EncodedImage image, std::string_view webview_label, ResourceTable& resources,
                                NativeHost& native);
// The bytes of an image file, refused unread beyond kMaxEncodedImageBytes.
Result<std::vector<std::uint8_t>> read_image_file(const std::string& path);

}  // namespace quendal::shell
