#pragma once
// The native resources that pages hold by id: images and menu nodes. Each id belongs to the web
// view that received it; another web view's id, a closed id and an id never handed out are
// all the same unknown id. Every member is safe from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace quendal::shell {

// Pixels as 8-bit RGBA, four bytes per pixel, rows from top to bottom, no padding.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};
using ImagePtr = std::shared_ptr<const Image>;

// Limits on what any image command may ask for, checked before anything of that size is
// allocated: each side at most kMaxImageSide pixels, the pixels at most kMaxImageBytes.
inline constexpr std::uint64_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImageBytes = 256ull << 20;
// Encoded image files and byte lists larger than this are refused unread.
inline constexpr std::uint64_t kMaxEncodedImageBytes = 64ull << 20;

Result<void> check_image_size(std::uint64_t width, std::uint64_t height);
// An image from raw RGBA pixels; the length must be width × height × 4.
Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height);

struct MenuNode;
using MenuNodePtr = std::shared_ptr<MenuNode>;
using Resource = std::variant<ImagePtr, MenuNodePtr>;
using Rid = std::uint32_t;

namespace resource_errors {
inline std::string unknown(Rid rid) { return "resource id " + std::to_string(rid) + " not found"; }
inline std::string not_an_image(Rid rid) { return "resource id " + std::to_string(rid) + " is not an image"; }
inline std::string not_a_menu_item(Rid rid) { return "resource id " + std::to_string(rid) + " is not a menu item"; }
}  // namespace resource_errors

class ResourceTable {
 public:
  Rid add(const std::string& webview_label, Resource resource);
  // The id this web view already holds for `node`, else a new one.
  Rid rid_for(const std::string& webview_label, const MenuNodePtr& node);

  Result<ImagePtr> image(std::string_view webview_label, Rid rid) const;
  Result<MenuNodePtr> menu_node(std::string_view webview_label, Rid rid) const;
  Result<void> close(std::string_view webview_label, Rid rid);

  // The web view went away or replaced its document: its ids go, and the page-side callbacks of
  // the old document are no longer reachable (see generation).
  void forget_webview(std::string_view webview_label);
  // Counts the documents a web view has had; a menu item's handler delivers only while the
  // document that created it is current.
  std::uint64_t generation(std::string_view webview_label) const;

  std::size_t size() const;

 private:
  struct Entry {
    std::string webview_label;
    Resource resource;
  };
  Result<Resource> find(std::string_view webview_label, Rid rid) const;

  mutable std::mutex mutex_;
  std::map<Rid, Entry> entries_;
  std::map<std::string, std::uint64_t, std::less<>> generations_;
  Rid next_rid_ = 1;
};

}  // namespace quendal::shell
