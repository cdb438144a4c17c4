// Menus: accelerators as pages write them, and menu trees edited at random. An accelerator read
// reads back the same from its canonical spelling; edits never make a menu hold itself, the
// counts of drawn items and levels stay true and within the limits, and a refused edit
// changes nothing.
//   byte 0  the length of the accelerator text that follows; the rest  edit operations
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_set>

#include "shell/menu_model.hpp"

namespace {

using namespace quendal::shell;

// The page-side spelling of a key the parser gave.
std::string page_key_name(const std::string& keysym) {
  static const std::map<std::string, std::string> kSpelled{
      {"apostrophe", "'"}, {"bracketleft", "["}, {"bracketright", "]"}, {"backslash", "\\"}, {"grave", "`"},
      {"Print", "PrintScreen"}, {"semicolon", ";"}, {"Page_Up", "PageUp"}, {"Page_Down", "PageDown"},
      {"Caps_Lock", "CapsLock"}, {"Num_Lock", "NumLock"}, {"Scroll_Lock", "ScrollLock"}};
  const auto found = kSpelled.find(keysym);
  return found == kSpelled.end() ? keysym : found->second;
}

void check_accelerator(std::string_view text) {
  const auto parsed = parse_accelerator(text);
  if (!parsed) {
    if (parsed.error().rfind("invalid accelerator `", 0) != 0) std::abort();
    return;
  }
  if (parsed->key.empty() || parsed->gtk_text().find(' ') != std::string::npos) std::abort();
  std::string spelled;
  if (parsed->modifiers & Accelerator::Control) spelled += "Ctrl+";
  if (parsed->modifiers & Accelerator::Shift) spelled += "Shift+";
  if (parsed->modifiers & Accelerator::Alt) spelled += "Alt+";
  if (parsed->modifiers & Accelerator::Super) spelled += "Super+";
  spelled += page_key_name(parsed->key);
  const auto again = parse_accelerator(spelled);
  if (!again || !(*again == *parsed)) std::abort();
}

// Drawn nodes and levels of `node`, counted from scratch along every path.
std::pair<std::uint64_t, std::uint32_t> measured(const MenuNode& node) {
  std::uint64_t drawn = 1;
  std::uint32_t depth = 0;
  for (const auto& child : node.children) {
    const auto [child_drawn, child_depth] = measured(*child);
    drawn += child_drawn;
    depth = std::max(depth, child_depth);
  }
  return {drawn, depth + 1};
}

bool holds_itself(const MenuNode& node, std::vector<const MenuNode*>& path) {
  if (std::find(path.begin(), path.end(), &node) != path.end()) return true;
  path.push_back(&node);
  for (const auto& child : node.children) {
    if (holds_itself(*child, path)) return true;
  }
  path.pop_back();
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto length = input.ConsumeIntegral<std::uint8_t>();
  check_accelerator(input.ConsumeBytesAsString(length));

  std::vector<MenuNodePtr> nodes;
  for (const auto kind : {MenuKind::Menu, MenuKind::Menu, MenuKind::Submenu, MenuKind::Submenu, MenuKind::Submenu,
                          MenuKind::Submenu, MenuKind::Item, MenuKind::Check}) {
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->id = std::to_string(nodes.size());
    nodes.push_back(node);
  }
  const auto any = [&] { return nodes[input.ConsumeIntegralInRange<std::size_t>(0, nodes.size() - 1)]; };
  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    std::vector<std::vector<MenuNodePtr>> before;
    for (const auto& node : nodes) before.push_back(node->children);
    const auto menu = any();
    quendal::Result<void> edited;
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: {
        std::vector<MenuNodePtr> items(input.ConsumeIntegralInRange<std::size_t>(0, 3));
        for (auto& item : items) item = any();
        edited = insert_items(*menu, input.ConsumeIntegralInRange<std::uint64_t>(0, menu->children.size() + 1), items);
        break;
      }
      case 1:
        edited = remove_item(*menu, any());
        break;
      case 2: {
        auto removed = remove_item_at(*menu, input.ConsumeIntegralInRange<std::uint64_t>(0, 4));
        if (!removed) edited = removed.failure();
        break;
      }
    }
    if (!edited) {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i]->children != before[i]) std::abort();
      }
    }
    for (const auto& node : nodes) {
      std::vector<const MenuNode*> path;
      if (holds_itself(*node, path)) std::abort();
      const auto [drawn, depth] = measured(*node);
      if (drawn != node->drawn || depth != node->depth) std::abort();
      if (drawn - 1 > kMaxMenuItems || depth > kMaxMenuDepth) std::abort();
      if (!node->is_container() && !node->children.empty()) std::abort();
      for (const auto& child : node->children) {
        if (child->kind == MenuKind::Menu) std::abort();
      }
    }
  }
  // The id walk finds what the counted tree holds.
  for (const auto& node : nodes) {
    for (const auto& other : nodes) {
      if (contains(*node, other.get()) != (find_by_id(*node, other->id) == other || node == other)) std::abort();
    }
  }
  return 0;
}
