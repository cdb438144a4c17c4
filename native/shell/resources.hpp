#pragma once
// The native resources that pages hold by id: images and menu nodes. Each id belongs to the web
// view that received it; another web view's id, a closed id and an id never handed out are
// all the same unknown id. Every member is safe from any thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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
// The pixels one web view may hold at a time, wherever its images are kept (by id, or as the
// icon of a menu item): two images of the largest size.
inline constexpr std::uint64_t kMaxHeldImageBytes = 512ull << 20;
// Images being decoded at once, for all web views together; a decode holds its pixels twice
// (in the decoder's process, and ours as they arrive).
inline constexpr unsigned kMaxImageDecodesAtOnce = 2;
// SVG documents larger than this are refused unmeasured (see shell/svg_budget.hpp).
inline constexpr std::uint64_t kMaxSvgBytes = 256ull << 10;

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
std::string too_many_held_images(std::uint64_t held, std::uint64_t wanted, std::uint64_t limit);
std::string too_many_decodes();
}  // namespace resource_errors

class ImageBudgets;

// A place among the decodes that may run at once, given back when it goes.
class DecodeSlot {
 public:
  DecodeSlot(DecodeSlot&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
  DecodeSlot& operator=(DecodeSlot&&) = delete;
  ~DecodeSlot();

 private:
  friend class ResourceTable;
  explicit DecodeSlot(std::shared_ptr<std::atomic<unsigned>> count) : count_(std::move(count)) {}
  std::shared_ptr<std::atomic<unsigned>> count_;
};


class ResourceTable {
 public:
  // `held_image_limit`: the pixel bytes one web view may hold (kMaxHeldImageBytes but in tests).
  explicit ResourceTable(std::uint64_t held_image_limit = kMaxHeldImageBytes);

  // Moves the id counter to `next`, so that the wrap-around past 2^32 - 1 (which skips 0 and
  // every id still held) can be reached without 2^32 adds.
  void continue_ids_from(Rid next);

  // A fresh id, never one still held (by any web view), even after the counter has wrapped.
  Rid add(const std::string& webview_label, Resource resource);
  // The id this web view already holds for `node`, else a new one.
  Rid rid_for(const std::string& webview_label, const MenuNodePtr& node);

  // Takes `image` as this web view's: its pixels count against the held-image limit for the
  // web view until the last holder of the returned pointer lets it go, whether the table
  // keeps it by id or a menu item keeps it as its icon. Refused when they would not fit.
  Result<ImagePtr> hold_image(std::string_view webview_label, Image image);
  // Pixel bytes this web view's images hold now.
  std::uint64_t held_image_bytes(std::string_view webview_label) const;
  // The most pixel bytes one web view may hold.
  std::uint64_t held_image_limit() const;
  // A place for one decode, refused while kMaxImageDecodesAtOnce run.
  Result<DecodeSlot> begin_decode();
  // The decodes running now, for all web views.
  unsigned decodes_running() const;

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

  Rid add_locked(const std::string& webview_label, Resource resource);
  void unindex(Rid rid, const Entry& entry);

  mutable std::mutex mutex_;
  std::map<Rid, Entry> entries_;
  // The ids of each web view's menu nodes, so that answering a menu's items finds each one in
  // logarithmic time rather than by a scan of every entry.
  std::map<std::pair<std::string, const MenuNode*>, std::set<Rid>, std::less<>> menu_rids_;
  std::map<std::string, std::uint64_t, std::less<>> generations_;
  Rid next_rid_ = 1;
  std::shared_ptr<ImageBudgets> image_budgets_;
  std::shared_ptr<std::atomic<unsigned>> decodes_;
};

}  // namespace quendal::shell
