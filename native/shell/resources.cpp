/*
 * Keeps images and menu nodes under numeric ids per web view, and bounds the pixels and decodes
 * they may cost. Raw pixels pass through image_from_rgba for their size check, hold_image charges
 * them to the web view's budget, and add or rid_for hands out an id that image and menu_node later
 * resolve through find. One mutex guards the ids, the menu index and the generations; the budgets
 * have a lock of their own, and the decode count is atomic. Budgets and count are shared with the
 * objects they track, so these may outlive the table.
 */
#include "shell/resources.hpp"

namespace quendal::shell {

namespace resource_errors {
std::string too_many_held_images(std::uint64_t held, std::uint64_t wanted, std::uint64_t limit) {
  return "an image of " + std::to_string(wanted) + " bytes of pixels does not fit: this web view holds " +
         std::to_string(held) + " bytes of images, and the limit is " + std::to_string(limit >> 20) +
         " MiB; close some first";
}
std::string too_many_decodes() {
  return "too many images are being decoded at once (at most " + std::to_string(kMaxImageDecodesAtOnce) +
         "); try again when one has finished";
}
}  // namespace resource_errors

// The pixel bytes each web view holds. Shared with the deleters of the images it counts, so
// an image may outlive the table that took it.
class ImageBudgets {
 public:
  explicit ImageBudgets(std::uint64_t limit) : limit_(limit) {}

  std::uint64_t limit() const { return limit_; }

  // Checks and adds under one lock, so two threads cannot both take the last free bytes. On return
  // `held` has the total from before this call, for the caller's refusal message.
  bool charge(const std::string& webview_label, std::uint64_t bytes, std::uint64_t& held) {
    std::lock_guard lock(mutex_);
    auto& counted = held_[webview_label];
    held = counted;
    // The count never exceeds the limit, so this subtraction cannot wrap, while counted + bytes
    // could. With a limit of 100 and 60 held, 40 more fit and 41 are refused.
    if (bytes > limit_ - counted) {
      // The lookup by [] has just created a zero entry for a new label; a refusal takes it out
      // again.
      if (counted == 0) held_.erase(webview_label);
      return false;
    }
    counted += bytes;
    return true;
  }
  void release(const std::string& webview_label, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    const auto found = held_.find(webview_label);
    if (found == held_.end()) return;
    found->second -= bytes;
    if (found->second == 0) held_.erase(found);
  }
  std::uint64_t held(std::string_view webview_label) const {
    std::lock_guard lock(mutex_);
    const auto found = held_.find(webview_label);
    return found == held_.end() ? 0 : found->second;
  }

 private:
  const std::uint64_t limit_;
  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t, std::less<>> held_;
};

DecodeSlot::~DecodeSlot() {
  // A slot that was moved from has a null pointer here, so one place is given back once, however
  // often the slot was moved.
  if (count_) --*count_;
}

Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
  const auto size_text = std::to_string(width) + " × " + std::to_string(height);
  if (width == 0 || height == 0) return Failure{"an image of " + size_text + " pixels has no pixels"};
  // The sides are tested first, so the product is at most 16384 × 16384 and cannot overflow. The
  // pixel limit is 256 MiB / 4 = 67108864: 8192 × 8192 just passes, 16384 × 4097 does not.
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
  // The size check above keeps this product from overflowing and both sides within 32 bits for the
  // casts below. An image of 2 × 3 pixels needs 24 bytes.
  const auto wanted = width * height * 4;
  if (rgba.size() != wanted) {
    return Failure{"the RGBA data is " + std::to_string(rgba.size()) + " bytes long, but an image of " +
                   std::to_string(width) + " × " + std::to_string(height) + " pixels needs " +
                   std::to_string(wanted)};
  }
  return Image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(rgba)};
}

void ResourceTable::continue_ids_from(Rid next) {
  std::lock_guard lock(mutex_);
  next_rid_ = next;
}

ResourceTable::ResourceTable(std::uint64_t held_image_limit)
    : image_budgets_(std::make_shared<ImageBudgets>(held_image_limit)),
      decodes_(std::make_shared<std::atomic<unsigned>>(0)) {}

Rid ResourceTable::add(const std::string& webview_label, Resource resource) {
  std::lock_guard lock(mutex_);
  return add_locked(webview_label, std::move(resource));
}

// The caller must hold mutex_. It is not recursive, which is why rid_for calls this and not add.
Rid ResourceTable::add_locked(const std::string& webview_label, Resource resource) {
  // After a wrap-around the counter walks past the ids still held; a table holding every id
  // would need more memory than there is, so the walk ends.
  while (next_rid_ == 0 || entries_.contains(next_rid_)) ++next_rid_;
  const Rid rid = next_rid_++;
  // The index key is the node's bare address. The entry stored next shares ownership of the node,
  // so that address cannot be reused by another node while it is indexed.
  if (const auto* node = std::get_if<MenuNodePtr>(&resource)) menu_rids_[{webview_label, node->get()}].insert(rid);
  entries_.emplace(rid, Entry{webview_label, std::move(resource)});
  return rid;
}

Rid ResourceTable::rid_for(const std::string& webview_label, const MenuNodePtr& node) {
  std::lock_guard lock(mutex_);
  const auto found = menu_rids_.find(std::pair<std::string, const MenuNode*>{webview_label, node.get()});
  // A node added more than once has several ids here; the lowest is the answer.
  if (found != menu_rids_.end()) return *found->second.begin();
  return add_locked(webview_label, node);
}

Result<ImagePtr> ResourceTable::hold_image(std::string_view webview_label, Image image) {
  // Read before the image is moved from, and kept by the deleter, so that exactly the charged
  // amount is released.
  const std::uint64_t bytes = image.rgba.size();
  std::uint64_t held = 0;
  std::string label(webview_label);
  if (!image_budgets_->charge(label, bytes, held)) return Failure{resource_errors::too_many_held_images(held, bytes, image_budgets_->limit())};
  // The deleter runs when the last holder lets go, which may be inside close or forget_webview
  // with the table's mutex held. It takes the budgets' own lock, and ImageBudgets never calls back
  // into the table, so the two cannot deadlock.
  return ImagePtr(new Image(std::move(image)), [budgets = image_budgets_, label = std::move(label), bytes](const Image* gone) {
    delete gone;
    budgets->release(label, bytes);
  });
}

std::uint64_t ResourceTable::held_image_bytes(std::string_view webview_label) const {
  return image_budgets_->held(webview_label);
}

std::uint64_t ResourceTable::held_image_limit() const { return image_budgets_->limit(); }

Result<DecodeSlot> ResourceTable::begin_decode() {
  unsigned running = decodes_->load();
  do {
    if (running >= kMaxImageDecodesAtOnce) return Failure{resource_errors::too_many_decodes()};
  } while (!decodes_->compare_exchange_weak(running, running + 1));
  return DecodeSlot(decodes_);
}

unsigned ResourceTable::decodes_running() const { return decodes_->load(); }

Result<Resource> ResourceTable::find(std::string_view webview_label, Rid rid) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(rid);
  if (found == entries_.end() || found->second.webview_label != webview_label) {
    return Failure{resource_errors::unknown(rid)};
  }
  // Returns a copy that shares ownership, so the resource stays alive for the caller even if
  // another thread closes the id right after the lock is released.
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

void ResourceTable::unindex(Rid rid, const Entry& entry) {
  const auto* node = std::get_if<MenuNodePtr>(&entry.resource);
  if (!node) return;
  const auto found = menu_rids_.find(std::pair<std::string, const MenuNode*>{entry.webview_label, node->get()});
  if (found == menu_rids_.end()) return;
  found->second.erase(rid);
  // An empty set must not stay behind, because rid_for takes the first id of whatever set it
  // finds.
  if (found->second.empty()) menu_rids_.erase(found);
}

Result<void> ResourceTable::close(std::string_view webview_label, Rid rid) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(rid);
  if (found == entries_.end() || found->second.webview_label != webview_label) {
    return Failure{resource_errors::unknown(rid)};
  }
  // Must come before the erase, since it reads the node's address from the entry.
  unindex(found->first, found->second);
  entries_.erase(found);
  return {};
}

void ResourceTable::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.webview_label == webview_label; });
  // Dropped under the same lock as the entries; otherwise rid_for could return an id that no
  // longer resolves.
  std::erase_if(menu_rids_, [&](const auto& entry) { return entry.first.first == webview_label; });
  auto generation = generations_.find(webview_label);
  if (generation == generations_.end()) generation = generations_.emplace(std::string(webview_label), 0).first;
  // The count is kept when the web view goes, so a label used again goes on from its old number
  // and does not match a number from before.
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
