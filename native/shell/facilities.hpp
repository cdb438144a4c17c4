#pragma once
// The resource-holding core facilities (resources, image, menu), built by make_core_plugins.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/plugin.hpp"
#include "shell/core_plugins.hpp"

namespace quendal::shell {

bridge::PluginPtr make_resources_plugin(ResourceTable& resources);
bridge::PluginPtr make_image_plugin(ResourceTable& resources, NativeHost& native);
bridge::PluginPtr make_menu_plugin(const CoreServices& services);

// An image argument as the page sends it: a resource id, a file path, or the encoded bytes
// (decoded under the table's decode and image limits).
Result<ImagePtr> image_argument(const nlohmann::json& value, std::string_view webview_label,
                                ResourceTable& resources, NativeHost& native, std::string_view command,
                                std::string_view key);
// The bytes of an image file, refused unread beyond kMaxEncodedImageBytes.
Result<std::vector<std::uint8_t>> read_image_file(const std::string& path);

}  // namespace quendal::shell
