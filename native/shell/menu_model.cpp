/*
 * Holds the tree of menu nodes behind the shown menus: builds nodes from JSON options, edits them,
 * and works out what each drawing of a menu must change. menu_node_from_options gathers the
 * children and links them through insert_items, which, like the removals, keeps `drawn` and
 * `depth` right in every menu above. A submenu may sit in several menus, so children point up
 * through weak parent links, one for each place held, and totals climb along all of them. Edit the
 * node first, then ask MenuDrawings::steps: it reads the children as they are after the change.
 * Widgets are described here and never touched.
 */
#include "shell/menu_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "bridge/args.hpp"
#include "bridge/errors.hpp"

namespace quendal::shell {
namespace {

using nlohmann::json;

// Searched both ways, by text in menu_kind_named and by kind in menu_kind_name, so each text and
// each kind stands here once. Only "MenuItem" differs from its enumerator's name.
constexpr std::array<std::pair<std::string_view, MenuKind>, 6> kKinds{{
    {"Menu", MenuKind::Menu}, {"Submenu", MenuKind::Submenu}, {"MenuItem", MenuKind::Item},
    {"Check", MenuKind::Check}, {"Icon", MenuKind::Icon}, {"Predefined", MenuKind::Predefined},
}};

// `text` is the English label, kept untranslated in the node until shown_menu_text looks it up; an
// empty `accelerator` gives the item none.
struct PredefinedEntry {
  std::string_view name;
  Predefined item;
  std::string_view text;
  std::string_view accelerator;
};

// An accelerator written here has to be one that parse_accelerator accepts, because
// predefined_item dereferences the parsed result without testing it.
constexpr std::array<PredefinedEntry, 18> kPredefined{{
    {"Separator", Predefined::Separator, "", ""},
    {"Copy", Predefined::Copy, base::i18n::tr_noop("Copy"), "Ctrl+C"},
    {"Cut", Predefined::Cut, base::i18n::tr_noop("Cut"), "Ctrl+X"},
    {"Paste", Predefined::Paste, base::i18n::tr_noop("Paste"), "Ctrl+V"},
    {"SelectAll", Predefined::SelectAll, base::i18n::tr_noop("Select All"), "Ctrl+A"},
    {"Undo", Predefined::Undo, base::i18n::tr_noop("Undo"), "Ctrl+Z"},
    {"Redo", Predefined::Redo, base::i18n::tr_noop("Redo"), "Ctrl+Shift+Z"},
    {"Minimize", Predefined::Minimize, base::i18n::tr_noop("Minimize"), ""},
    {"Maximize", Predefined::Maximize, base::i18n::tr_noop("Maximize"), ""},
    {"Fullscreen", Predefined::Fullscreen, base::i18n::tr_noop("Fullscreen"), "F11"},
    {"Hide", Predefined::Hide, base::i18n::tr_noop("Hide"), "Ctrl+H"},
    {"CloseWindow", Predefined::CloseWindow, base::i18n::tr_noop("Close Window"), "Ctrl+W"},
    {"Quit", Predefined::Quit, base::i18n::tr_noop("Quit"), "Ctrl+Q"},
    {"About", Predefined::About, base::i18n::tr_noop("About"), ""},
    {"HideOthers", Predefined::HideOthers, base::i18n::tr_noop("Hide Others"), ""},
    {"ShowAll", Predefined::ShowAll, base::i18n::tr_noop("Show All"), ""},
    {"Services", Predefined::Services, base::i18n::tr_noop("Services"), ""},
    {"BringAllToFront", Predefined::BringAllToFront, base::i18n::tr_noop("Bring All to Front"), ""},
}};

// `node` and every menu above it, each once, the children before the menus that hold them (so
// that a walk in this order has finished every child of a menu when it reaches the menu).
// Parents that have gone are dropped on the way.
void parents_first(MenuNode& node, std::unordered_set<MenuNode*>& seen, std::vector<MenuNode*>& order) {
  // Marked before the climb, so that a menu reached again through a second parent is not listed
  // twice.
  seen.insert(&node);
  std::erase_if(node.parents, [](const std::weak_ptr<MenuNode>& parent) { return parent.expired(); });
  for (const auto& weak : node.parents) {
    const auto parent = weak.lock();
    if (parent && !seen.contains(parent.get())) parents_first(*parent, seen, order);
  }
  // Appended after its parents, so at this point the list runs from the top down; bottom_up turns
  // it round.
  order.push_back(&node);
}

// With M in submenus A and B, both held by R, the climb lists R, A, B, M and the reversal gives M,
// B, A, R. R comes after both A and B, so what they pass up is complete when R is reached. This
// relies on the tree having no cycle, which insert_items ensures.
std::vector<MenuNode*> bottom_up(MenuNode& node) {
  std::unordered_set<MenuNode*> seen;
  std::vector<MenuNode*> order;
  parents_first(node, seen, order);
  std::reverse(order.begin(), order.end());
  return order;
}

// Looks one level down only, so the children's own depths must already be right. A menu without
// children gets 1.
std::uint32_t depth_of_children(const MenuNode& node) {
  std::uint32_t deepest = 0;
  for (const auto& child : node.children) deepest = std::max(deepest, child->depth);
  return deepest + 1;
}

// `seen` keeps a submenu that is shared by several menus from being searched once for each path to
// it.
bool contains_once(const MenuNode& root, const MenuNode* node, std::unordered_set<const MenuNode*>& seen) {
  if (&root == node) return true;
  if (!seen.insert(&root).second) return false;
  return std::any_of(root.children.begin(), root.children.end(),
                     [&](const MenuNodePtr& child) { return contains_once(*child, node, seen); });
}

// Depth first, testing a child before going into it: a match deep inside an earlier child wins
// over a later sibling with the same id. The root's own id is not compared.
MenuNodePtr find_once(const MenuNode& root, std::string_view id, std::unordered_set<const MenuNode*>& seen) {
  if (!seen.insert(&root).second) return nullptr;
  for (const auto& child : root.children) {
    if (child->id == id) return child;
    if (auto found = find_once(*child, id, seen)) return found;
  }
  return nullptr;
}

// Lenient, unlike text_field below: a missing key and a value of another type both read as an
// empty string.
std::string string_field(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<MenuKind> menu_kind_named(std::string_view name) {
  for (const auto& [text, kind] : kKinds) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [text, value] : kKinds) {
    if (value == kind) return text;
  }
  return "MenuItem";
}

namespace menu_errors {
std::string not_a_container(std::string_view kind) { return "a " + std::string(kind) + " holds no items"; }
std::string lacks(std::string_view kind, std::string_view property) {
  return "a " + std::string(kind) + " has no " + std::string(property);
}
std::string kind_mismatch(Rid rid, std::string_view expected) {
  return "resource id " + std::to_string(rid) + " is not a " + std::string(expected);
}
std::string position_out_of_range(std::uint64_t position, std::size_t length) {
  return "position " + std::to_string(position) + " is past the end of a menu of " + std::to_string(length) +
         " items";
}
std::string not_a_child() { return "the item is not in this menu"; }
std::string menu_in_menu() { return "a Menu cannot be an item of another menu; use a Submenu"; }
std::string cycle() { return "a submenu cannot be an item of itself or of one of its own submenus"; }
std::string too_many_items() {
  return "a menu can hold at most " + std::to_string(kMaxMenuItems) +
         " items, each item of a submenu counted every time the submenu is shown";
}
std::string too_deep() { return "menus can be nested at most " + std::to_string(kMaxMenuDepth) + " levels deep"; }
std::string unknown_predefined(std::string_view name) {
  return "unknown predefined menu item `" + std::string(name) + "`";
}
}  // namespace menu_errors

// All or nothing: every check runs before the first change to the children or totals, so a failure
// leaves the menu as it was. A position equal to the number of children appends. `menu` must be
// owned by a shared pointer, since the items link back to it through weak_from_this.
Result<void> insert_items(MenuNode& menu, std::uint64_t position, const std::vector<MenuNodePtr>& items) {
  if (!menu.is_container()) return Failure{menu_errors::not_a_container(menu_kind_name(menu.kind))};
  if (position > menu.children.size()) return Failure{menu_errors::position_out_of_range(position, menu.children.size())};
  // The list includes `menu` itself, so the cycle test also refuses putting a menu directly into
  // itself.
  const auto above = bottom_up(menu);
  const std::unordered_set<const MenuNode*> above_set(above.begin(), above.end());
  std::uint64_t added = 0;
  std::uint32_t deepest = 0;
  for (const auto& item : items) {
    if (item->kind == MenuKind::Menu) return Failure{menu_errors::menu_in_menu()};
    // An item contains `menu` exactly when it is `menu` or one of the menus above it.
    if (above_set.contains(item.get())) return Failure{menu_errors::cycle()};
    // An item listed twice counts twice, as it will be drawn twice. `drawn` counts the item itself
    // together with all it holds.
    added += item->drawn;
    deepest = std::max(deepest, item->depth);
  }
  if (added > kMaxMenuItems) return Failure{menu_errors::too_many_items()};

  // What every menu above draws more, through each path down to `menu`, and how deep it gets;
  // all checked before anything changes.
  std::unordered_map<MenuNode*, std::uint64_t> more{{&menu, added}};
  // Depth is a maximum, not a sum: the new items deepen the menu only when the deepest of them,
  // plus one level, passes what it has now.
  std::unordered_map<MenuNode*, std::uint32_t> depth{{&menu, std::max(menu.depth, deepest + 1)}};
  for (MenuNode* node : above) {
    // The node's count of itself is taken off before comparing: a `drawn` of 5 means 4 items, and
    // 3 more make 7. Checking here, before the sum is passed up, also keeps the sums from growing
    // without bound on the way.
    if (node->drawn - 1 + more[node] > kMaxMenuItems) return Failure{menu_errors::too_many_items()};
    if (depth[node] > kMaxMenuDepth) return Failure{menu_errors::too_deep()};
    for (const auto& weak : node->parents) {
      const auto parent = weak.lock();
      if (!parent) continue;
      // Added once for each link. If a parent holds this submenu twice, 3 new items in the submenu
      // are 6 more in the parent.
      more[parent.get()] += more[node];
      const auto [held, fresh] = depth.try_emplace(parent.get(), parent->depth);
      // A parent reached by several paths keeps the deepest. Its starting value is its present
      // depth, so its other branches still count.
      held->second = std::max(held->second, depth[node] + 1);
    }
  }

  menu.children.insert(menu.children.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
  // One link for each place, even when the same item goes into the same menu again; detach_child
  // takes away exactly one.
  for (const auto& item : items) item->parents.push_back(menu.weak_from_this());
  for (MenuNode* node : above) {
    node->drawn += more[node];
    node->depth = depth[node];
  }
  return {};
}

namespace {

// The shared end of both removals. `index` must be within the children; the callers check it.
void detach_child(MenuNode& menu, std::size_t index) {
  // A copy of the pointer, so that the item outlives its erasure from the list even if this menu
  // was its last holder.
  const auto item = menu.children[index];
  menu.children.erase(menu.children.begin() + static_cast<std::ptrdiff_t>(index));
  // Weak pointers have no equality, so two are taken as the same menu when neither orders before
  // the other by owner.
  const auto self = menu.weak_from_this();
  const auto link = std::find_if(item->parents.begin(), item->parents.end(), [&](const std::weak_ptr<MenuNode>& parent) {
    return !parent.owner_before(self) && !self.owner_before(parent);
  });
  if (link != item->parents.end()) item->parents.erase(link);
  // The reverse of the sums in insert_items: the item's whole count goes off this menu, and off
  // each menu above once for every path.
  std::unordered_map<MenuNode*, std::uint64_t> fewer{{&menu, item->drawn}};
  for (MenuNode* node : bottom_up(menu)) {
    node->drawn -= fewer[node];
    // A maximum cannot be undone by subtraction, so it is taken afresh from the remaining
    // children. The bottom-up order makes their depths final by now.
    node->depth = depth_of_children(*node);
    for (const auto& weak : node->parents) {
      if (const auto parent = weak.lock()) fewer[parent.get()] += fewer[node];
    }
  }
}

}  // namespace

// Takes out the first place where the item stands; other places in the same menu stay.
Result<void> remove_item(MenuNode& menu, const MenuNodePtr& item) {
  if (!menu.is_container()) return Failure{menu_errors::not_a_container(menu_kind_name(menu.kind))};
  const auto found = std::find(menu.children.begin(), menu.children.end(), item);
  if (found == menu.children.end()) return Failure{menu_errors::not_a_child()};
  detach_child(menu, static_cast<std::size_t>(found - menu.children.begin()));
  return {};
}

// A position past the end is no failure here, unlike in insert_items: the result is a success
// holding a null pointer, which the caller must test for.
Result<MenuNodePtr> remove_item_at(MenuNode& menu, std::uint64_t position) {
  if (!menu.is_container()) return Failure{menu_errors::not_a_container(menu_kind_name(menu.kind))};
  if (position >= menu.children.size()) return MenuNodePtr();
  auto removed = menu.children[position];
  detach_child(menu, position);
  return removed;
}

// Counts the root as containing itself.
bool contains(const MenuNode& root, const MenuNode* node) {
  std::unordered_set<const MenuNode*> seen;
  return contains_once(root, node, seen);
}

MenuNodePtr find_by_id(const MenuNode& root, std::string_view id) {
  std::unordered_set<const MenuNode*> seen;
  return find_once(root, id, seen);
}

// Takes a name such as "Copy", or an object with the single key "About" whose value gives the
// details. The node comes back without an id, which both callers set.
Result<MenuNodePtr> predefined_item(const json& item, std::optional<std::string> text) {
  std::string name;
  const json* about = nullptr;
  if (item.is_string()) {
    name = item.get<std::string>();
  } else if (item.is_object() && item.size() == 1 && item.begin().key() == "About") {
    name = "About";
    about = &item.begin().value();
  } else {
    return Failure{menu_errors::unknown_predefined(item.dump())};
  }
  const auto entry = std::find_if(kPredefined.begin(), kPredefined.end(),
                                  [&](const PredefinedEntry& e) { return e.name == name; });
  if (entry == kPredefined.end()) return Failure{menu_errors::unknown_predefined(name)};

  auto node = std::make_shared<MenuNode>();
  node->kind = MenuKind::Predefined;
  node->predefined = entry->item;
  node->text = text ? *text : std::string(entry->text);
  // Remembers that the label came from the table, so shown_menu_text may translate it; a text
  // given by the caller is shown unchanged.
  node->default_text = !text;
  if (!entry->accelerator.empty()) node->accelerator = *parse_accelerator(entry->accelerator);
  // An "About" whose value is not an object still gives a plain About item, with its details left
  // empty.
  if (about && about->is_object()) {
    node->about.name = string_field(*about, "name");
    node->about.version = string_field(*about, "version");
    node->about.comments = string_field(*about, "comments");
    node->about.copyright = string_field(*about, "copyright");
    node->about.license = string_field(*about, "license");
    node->about.website = string_field(*about, "website");
    node->about.website_label = string_field(*about, "websiteLabel");
    if (const auto authors = about->find("authors"); authors != about->end() && authors->is_array()) {
      for (const auto& author : *authors) {
        if (author.is_string()) node->about.authors.push_back(author.get<std::string>());
      }
    }
  }
  // Stored in English; as default_text stays true, shown_menu_text builds the translated form from
  // the name instead of using this text.
  if (entry->item == Predefined::About && !text && !node->about.name.empty()) {
    node->text = "About " + node->about.name;
  }
  return node;
}

// Any field of the wrong type refuses the whole node. Fields that do not belong to the kind, such
// as "checked" on a Submenu, are not read and raise no error.
Result<MenuNodePtr> menu_node_from_options(MenuKind kind, const json& options, std::string_view command,
                                           const MenuOptionReaders& readers) {
  namespace args = bridge::args;
  // An explicit null counts as a missing field, so the default applies.
  const auto field = [&](const char* key) -> const json* {
    const auto found = options.find(key);
    return found == options.end() || found->is_null() ? nullptr : &*found;
  };
  const auto text_field = [&](const char* key) -> Result<std::optional<std::string>> {
    const json* value = field(key);
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return args::wrong_type(key, command, *value, args::kString);
    return std::optional<std::string>(value->get<std::string>());
  };
  const auto bool_field = [&](const char* key, bool fallback) -> Result<bool> {
    const json* value = field(key);
    if (!value) return fallback;
    if (!value->is_boolean()) return args::wrong_type(key, command, *value, args::kBool);
    return value->get<bool>();
  };

  auto text = text_field("text");
  if (!text) return text.failure();
  MenuNodePtr node;
  if (kind == MenuKind::Predefined) {
    const json* item = field("item");
    if (!item) {
      return Failure{bridge::errors::invalid_args("item", command, bridge::errors::missing_required_key(command, "item"))};
    }
    auto predefined = predefined_item(*item, *text);
    if (!predefined) return predefined.failure();
    node = *predefined;
  } else {
    node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->text = text->value_or("");
  }
  auto id = text_field("id");
  if (!id) return id.failure();
  // next_id runs even when the options give an id, because the argument of value_or is evaluated
  // first; generated ids may therefore have gaps.
  node->id = id->value_or(readers.next_id());

  auto enabled = bool_field("enabled", true);
  if (!enabled) return enabled.failure();
  node->enabled = *enabled;
  if (kind == MenuKind::Check) {
    auto checked = bool_field("checked", false);
    if (!checked) return checked.failure();
    node->checked = *checked;
  }
  if (kind == MenuKind::Item || kind == MenuKind::Check || kind == MenuKind::Icon) {
    auto accelerator = text_field("accelerator");
    if (!accelerator) return accelerator.failure();
    if (*accelerator) {
      auto parsed = parse_accelerator(**accelerator);
      if (!parsed) return parsed.failure();
      node->accelerator = *parsed;
    }
  }
  if (kind == MenuKind::Icon) {
    if (const json* icon = field("icon")) {
      auto image = readers.icon(*icon);
      if (!image) return image.failure();
      node->icon = *image;
    }
  }
  if (node->is_container()) {
    if (const json* items = field("items")) {
      if (!items->is_array()) return args::wrong_type("items", command, *items, args::kSequence);
      std::vector<MenuNodePtr> children;
      for (const auto& element : *items) {
        auto child = readers.item(element);
        if (!child) return child.failure();
        children.push_back(*child);
      }
      // The children are all built before any is linked, and insert_items then applies the rules
      // on nesting, count and Menu items to them together.
      if (auto inserted = insert_items(*node, 0, children); !inserted) return inserted.failure();
    }
  }
  return node;
}

// Turns "&" mnemonics into "_" ones: "&Save_As && Quit" becomes "_Save__As & Quit". A single "&"
// at the very end becomes "_" too. Going byte by byte does not split UTF-8 characters, as both
// signs are ASCII.
std::string mnemonic_label(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (text[i] == '&') {
      out += '_';
    } else if (text[i] == '_') {
      out += "__";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Translation happens at each call and is not stored, so node.text remains the English key for the
// lookup.
std::string shown_menu_text(const MenuNode& node) {
  namespace i18n = base::i18n;
  if (!node.default_text) return node.text;
  if (node.kind == MenuKind::Predefined && node.predefined == Predefined::About && !node.about.name.empty()) {
    return i18n::fill(i18n::tr("About {name}"), {{"name", node.about.name}});
  }
  return node.text.empty() ? node.text : i18n::tr(node.text.c_str());
}

// Ids are handed out from the top down: the menu, then each submenu followed by its items. With an
// empty app_name the last item reads plain "About".
MenuNodePtr default_menu(const std::string& app_name, const std::function<std::string()>& next_id) {
  const auto make = [&](MenuKind kind, std::string text) {
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->id = next_id();
    node->text = std::move(text);
    return node;
  };
  const auto predefined = [&](const json& item) {
    auto node = *predefined_item(item, std::nullopt);
    node->id = next_id();
    return node;
  };
  // Well inside every limit, so the insertions cannot fail.
  const auto submenu = [&](std::string text, std::vector<json> items) {
    auto node = make(MenuKind::Submenu, std::move(text));
    // Marks the title as translatable: tr_noop leaves the English text in the node, and
    // shown_menu_text looks it up.
    node->default_text = true;
    std::vector<MenuNodePtr> children;
    for (const auto& item : items) children.push_back(predefined(item));
    (void)insert_items(*node, 0, children);
    return node;
  };
  auto menu = make(MenuKind::Menu, "");
  (void)insert_items(*menu, 0,
                     {
                         submenu(base::i18n::tr_noop("&File"), {"CloseWindow", "Quit"}),
                         submenu(base::i18n::tr_noop("&Edit"),
                                 {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "Separator", "SelectAll"}),
                         submenu(base::i18n::tr_noop("&View"), {"Fullscreen"}),
                         submenu(base::i18n::tr_noop("&Window"), {"Minimize", "Maximize", "Separator", "CloseWindow"}),
                         submenu(base::i18n::tr_noop("&Help"), {json{{"About", {{"name", app_name}}}}}),
                     });
  return menu;
}

// A Check item flips even when it has no handler. The message carries only the id, so the new
// state has to be read from the node.
void activate(MenuNode& item, const ResourceTable& resources) {
  if (item.kind == MenuKind::Check) item.checked = !item.checked;
  // A handler registered under another generation of its web view's label is left uncalled, so a
  // click does not reach a page that has since been replaced.
  if (!item.handler || resources.generation(item.handler->webview_label) != item.handler->generation) return;
  item.handler->sender.send(item.id);
}

// Items that give false stay in the model and keep their position there, so positions among
// children and among widgets can differ.
bool draws_widget(const MenuNode& node) {
  if (node.kind != MenuKind::Predefined) return true;
  switch (node.predefined) {
    case Predefined::HideOthers:
    case Predefined::ShowAll:
    case Predefined::Services:
    case Predefined::BringAllToFront:
      return false;
    default:
      return true;
  }
}

// Translates a position among children into one among widgets: in HideOthers, Copy, ShowAll, Quit,
// position 3 gives 1, since only Copy is drawn before Quit. A position past the end counts every
// drawn child.
std::size_t widget_index(const MenuNode& menu, std::uint64_t position) {
  const auto end = menu.children.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position, menu.children.size()));
  return static_cast<std::size_t>(
      std::count_if(menu.children.begin(), end, [](const MenuNodePtr& child) { return draws_widget(*child); }));
}

bool operator==(const MenuDrawings::Drawing& a, const MenuDrawings::Drawing& b) {
  return a.node == b.node && a.item == b.item && a.shell == b.shell && a.owner == b.owner;
}

bool MenuDrawings::Step::operator==(const Step& other) const {
  return what == other.what && at == other.at && index == other.index && node == other.node;
}

void MenuDrawings::add(Drawing drawing) {
  const Handle key = drawing.key();
  // The handle may already be recorded for another node. Without this the emplace below would keep
  // the old node, and the handle would be listed under both.
  forget(key);
  keys_.emplace(key, drawing.node.get());
  drawings_[drawing.node.get()].emplace(key, std::move(drawing));
}

// Unknown handles are ignored. The node's entry goes with its last drawing, so no empty entries
// gather in the map.
void MenuDrawings::forget(Handle key) {
  const auto found = keys_.find(key);
  if (found == keys_.end()) return;
  const auto node = drawings_.find(found->second);
  keys_.erase(found);
  if (node == drawings_.end()) return;
  node->second.erase(key);
  if (node->second.empty()) drawings_.erase(node);
}

// Gives copies, so the caller may add or forget drawings while walking the result.
std::vector<MenuDrawings::Drawing> MenuDrawings::of(const MenuNode& node) const {
  std::vector<Drawing> all;
  if (const auto found = drawings_.find(&node); found != drawings_.end()) {
    for (const auto& [key, drawing] : found->second) all.push_back(drawing);
  }
  return all;
}

// Changes among the children go to drawings with a `shell`, changes to the node itself to drawings
// with an `item`. Apply the steps in order: the index of a later insertion counts the widgets
// inserted before it.
std::vector<MenuDrawings::Step> MenuDrawings::steps(const MenuChange& change) const {
  using What = MenuChange::What;
  std::vector<Step> steps;
  if (!change.node) return steps;
  const MenuNode& node = *change.node;
  for (const auto& drawing : of(node)) {
    switch (change.what) {
      case What::Inserted: {
        if (!drawing.shell) break;
        std::size_t index = widget_index(node, change.position);
        const auto end = std::min<std::uint64_t>(change.position + change.count, node.children.size());
        for (auto position = change.position; position < end; ++position) {
          const auto& child = node.children[position];
          // The index moves on only for drawn children. After Cut and ShowAll go in at position 2
          // behind HideOthers and Copy, Cut is inserted at widget 1 and ShowAll gives no step.
          if (draws_widget(*child)) steps.push_back({Step::Do::Insert, drawing, index++, child});
        }
        break;
      }
      case What::Removed:
        // The children before the removed one are the same as before it went.
        if (drawing.shell && change.removed && draws_widget(*change.removed)) {
          steps.push_back({Step::Do::Remove, drawing, widget_index(node, change.position), nullptr});
        }
        break;
      case What::Text:
        if (drawing.item) steps.push_back({Step::Do::Relabel, drawing, 0, change.node});
        break;
      case What::Enabled:
        if (drawing.item) steps.push_back({Step::Do::Sensitivity, drawing, 0, change.node});
        break;
      case What::Checked:
        if (drawing.item) steps.push_back({Step::Do::Check, drawing, 0, change.node});
        break;
      case What::Accelerator:
      case What::Icon:
        if (drawing.item) steps.push_back({Step::Do::Redraw, drawing, 0, change.node});
        break;
    }
  }
  return steps;
}

// Stretches the image to a square without keeping its proportions. `size` must not be 0 for an
// image with pixels, as the sampling divides by it.
Image scaled_icon(const Image& image, std::uint32_t size) {
  Image icon;
  icon.width = icon.height = size;
  icon.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
  // An empty image, or one with fewer bytes than its size calls for, gives a fully transparent
  // icon, and the sampling below never reads past the pixels.
  if (image.width == 0 || image.height == 0 || image.rgba.size() < std::size_t{image.width} * image.height * 4) {
    return icon;
  }
  // Samples at the centres of an even grid over the area each icon pixel covers.
  const auto grid = [&](std::uint32_t side) { return std::clamp<std::uint64_t>((side + size - 1) / size, 1, kIconSamplesPerSide); };
  // The number of source pixels per icon pixel, rounded up, within 1 and the cap: 100 pixels onto
  // 16 ask for 7. An image smaller than the icon gets 1, which picks the nearest pixel.
  const std::uint64_t across = grid(image.width), down = grid(image.height);
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      std::array<std::uint64_t, 4> sum{};
      for (std::uint64_t j = 0; j < down; ++j) {
        const std::uint64_t sy = ((std::uint64_t{y} * down + j) * 2 + 1) * image.height / (2 * size * down);
        for (std::uint64_t i = 0; i < across; ++i) {
          // With 64 pixels onto 16 and 4 samples across, icon pixel 1 reads source columns 4 to 7:
          // the first is 9 * 64 / 128 = 4.5, cut to 4. The odd numerator stays below 2 * size *
          // across, so the column is always less than the width.
          const std::uint64_t sx = ((std::uint64_t{x} * across + i) * 2 + 1) * image.width / (2 * size * across);
          const std::uint8_t* pixel = image.rgba.data() + (sy * image.width + sx) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += pixel[c];
        }
      }
      std::uint8_t* out = icon.rgba.data() + (std::size_t{y} * size + x) * 4;
      const std::uint64_t samples = across * down;
      // Half the sample count is added to round to nearest: 42 over 4 samples gives 44 / 4 = 11.
      // The result cannot pass 255.
      for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + samples / 2) / samples);
    }
  }
  return icon;
}

// Keyed by the identity of the image, not its contents: two equal images get an icon each.
ImagePtr IconCache::icon(const ImagePtr& image, std::uint32_t size) {
  if (!image) return nullptr;
  // The entries hold their source images weakly, so the cache keeps none alive; an icon whose
  // source has gone is dropped at the next call.
  std::erase_if(entries_, [](const Entry& entry) { return entry.image.expired(); });
  for (const auto& entry : entries_) {
    if (entry.size == size && entry.image.lock() == image) return entry.icon;
  }
  auto icon = std::make_shared<const Image>(scaled_icon(*image, size));
  entries_.push_back({image, size, icon});
  return icon;
}

}  // namespace quendal::shell
