#include "shell/resources.hpp"

namespace quendal::shell {

Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
  const auto size_text = std::to_string(width) + " × " + std::to_string(height);
  if (width == 0 || height == 0) return Failure{"an image of " + size_text + " pixels has no pixels"};
  if (width > kMaxImageSide || height > kMaxImageSide ||
      width * height > kMaxImageBytes / 4) {
    return Failure{"an image of " + size_text + " pixels is larger than the limit of " +
                   std::to_string(kMaxImageSide) + " pixels a side and " + std::to_string(kMaxImageBytes >> 20) +
                   " MiB of pixels"};
  }
  return {};
}

Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height) {
  if (auto fits = check_image_size(width, height); !fits) return fits.failure();
  const auto wanted = width * height * 4;
  if (rgba.size() != wanted) {
    return Failure{"the RGBA data is " + std::to_string(rgba.size()) + " bytes long, but an image of " +
                   std::to_string(width) + " × " + std::to_string(height) + " pixels needs " +
                   std::to_string(wanted)};
  }
  return Image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(rgba)};
}

Rid ResourceTable::add(const std::string& webview_label, Resource resource) {
  std::lock_guard lock(mutex_);
  const Rid rid = next_rid_++;
  entries_.emplace(rid, Entry{webview_label, std::move(resource)});
  return rid;
}

Rid ResourceTable::rid_for(const std::string& webview_label, const MenuNodePtr& node) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& [rid, entry] : entries_) {
      const auto* held = std::get_if<MenuNodePtr>(&entry.resource);
      if (held && *held == node && entry.webview_label == webview_label) return rid;
    }
  }
  return add(webview_label, node);
}

Result<Resource> ResourceTable::find(std::string_view webview_label, Rid rid) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(rid);
  if (found == entries_.end() || found->second.webview_label != webview_label) {
    return Failure{resource_errors::unknown(rid)};
  }
  return found->second.resource;
}

Result<ImagePtr> ResourceTable::image(std::string_view webview_label, Rid rid) const {
  auto resource = find(webview_label, rid);
  if (!resource) return resource.failure();
  const auto* image = std::get_if<ImagePtr>(&*resource);
  if (!image) return Failure{resource_errors::not_an_image(rid)};
  return *image;
}

Result<MenuNodePtr> ResourceTable::menu_node(std::string_view webview_label, Rid rid) const {
  auto resource = find(webview_label, rid);
  if (!resource) return resource.failure();
  const auto* node = std::get_if<MenuNodePtr>(&*resource);
  if (!node) return Failure{resource_errors::not_a_menu_item(rid)};
  return *node;
}

Result<void> ResourceTable::close(std::string_view webview_label, Rid rid) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(rid);
  if (found == entries_.end() || found->second.webview_label != webview_label) {
    return Failure{resource_errors::unknown(rid)};
  }
  entries_.erase(found);
  return {};
}

void ResourceTable::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.webview_label == webview_label; });
  auto generation = generations_.find(webview_label);
  if (generation == generations_.end()) generation = generations_.emplace(std::string(webview_label), 0).first;
  ++generation->second;
}

std::uint64_t ResourceTable::generation(std::string_view webview_label) const {
  std::lock_guard lock(mutex_);
  const auto found = generations_.find(webview_label);
  return found == generations_.end() ? 0 : found->second;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace quendal::shell
