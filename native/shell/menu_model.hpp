#pragma once
// Menus as plain values: the tree of menus, submenus and items that pages build, the
// accelerator syntax they use, and what activating an item does. The windowing glue draws
// these trees as widgets and calls activate() when the user picks an item.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "bridge/channel.hpp"
#include "shell/resources.hpp"

namespace quendal::shell {

// Kinds by their page-side names: "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
enum class MenuKind { Menu, Submenu, Item, Check, Icon, Predefined };
std::optional<MenuKind> menu_kind_named(std::string_view name);
std::string_view menu_kind_name(MenuKind kind);

enum class Predefined {
  Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, Hide, CloseWindow,
  Quit, About,
  // Application-menu entries of another desktop; accepted and left out of the menus drawn here.
  HideOthers, ShowAll, Services, BringAllToFront,
};

struct AboutMetadata {
  std::string name, version, comments, copyright, license, website, website_label;
  std::vector<std::string> authors;
};

struct Accelerator {
  enum Modifier : unsigned { Control = 1, Shift = 2, Alt = 4, Super = 8 };
  unsigned modifiers = 0;
  std::string key;  // the key's name in the X keysym vocabulary ("s", "F4", "Page_Up", "plus")

  // The GTK accelerator text, e.g. "<Control><Shift>s".
  std::string gtk_text() const;
  bool operator==(const Accelerator&) const = default;
};

// "Ctrl+Shift+S", "CmdOrCtrl+Q", "Alt+F4", "Shift+Plus": modifiers and exactly one key, joined by
// "+", case-insensitive. "Cmd"/"Command"/"Super"/"Meta" name the Super key, "CmdOrCtrl" and
// "CommandOrControl" the Control key on this desktop.
Result<Accelerator> parse_accelerator(std::string_view text);

// What one menu tree may hold: its items, each counted once for every place it is drawn (an
// item may stand in several menus, and a submenu in several menus draws its items in each),
// and the menus nested inside each other, the top-level menu and its items counted. A node's
// items are what it draws besides itself (`drawn` - 1), so a menu holds kMaxMenuItems items,
// the number its refusal names.
inline constexpr std::uint64_t kMaxMenuItems = 10000;
inline constexpr std::uint32_t kMaxMenuDepth = 32;

struct MenuNode : std::enable_shared_from_this<MenuNode> {
  // Where activating an item is reported: a page channel, valid while its document lives.
  struct Handler {
    bridge::ChannelSender sender;
    std::string webview_label;
    std::uint64_t generation = 0;
  };

  MenuKind kind = MenuKind::Item;
  std::string id;
  std::string text;  // what a page reads and sets: always as given, in every language
  // The text is the shell's own default (a predefined item, a default submenu), which the
  // window shows in the user's language; a text a page set is shown as it is.
  bool default_text = false;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  ImagePtr icon;
  Predefined predefined = Predefined::Separator;
  AboutMetadata about;
  // Menu and Submenu only; changed through insert_items and remove_item/remove_item_at alone,
  // which keep `parents`, `drawn` and `depth` true.
  std::vector<MenuNodePtr> children;
  std::optional<Handler> handler;
  // The menus this node is a child of, once for each time it stands in one.
  std::vector<std::weak_ptr<MenuNode>> parents;
  // Nodes drawn for this one: itself and, for every child, what the child draws.
  std::uint64_t drawn = 1;
  // Levels: 1 for an item, one more than its deepest child for a menu.
  std::uint32_t depth = 1;

  bool is_container() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
};

namespace menu_errors {
std::string not_a_container(std::string_view kind);
std::string lacks(std::string_view kind, std::string_view property);
std::string kind_mismatch(Rid rid, std::string_view expected);
std::string position_out_of_range(std::uint64_t position, std::size_t length);
std::string not_a_child();
std::string menu_in_menu();
std::string cycle();
std::string too_many_items();
std::string too_deep();
std::string invalid_accelerator(std::string_view text, std::string_view reason);
std::string unknown_predefined(std::string_view name);
}  // namespace menu_errors

// Inserts `items` at `position` (at most the number of children). Refuses a non-container, a
// position past the end, a top-level menu as a child, an item that contains `menu` itself,
// and an edit after which any tree holding `menu` would hold more than kMaxMenuItems items
// or nest deeper than kMaxMenuDepth. A refused edit changes nothing.
Result<void> insert_items(MenuNode& menu, std::uint64_t position, const std::vector<MenuNodePtr>& items);
// Removes the first occurrence of `item` among the direct children.
Result<void> remove_item(MenuNode& menu, const MenuNodePtr& item);
// Removes the child at `position`, if there is one, and answers it.
Result<MenuNodePtr> remove_item_at(MenuNode& menu, std::uint64_t position);
// Whether `node` is `root` or lies anywhere below it. Each node is visited once, however many
// menus share it.
bool contains(const MenuNode& root, const MenuNode* node);
// The first node with this id below `root`, depth first; each node is visited once.
MenuNodePtr find_by_id(const MenuNode& root, std::string_view id);

// How the option reader reaches what lies outside the menu model: the page's menu items by
// their ids, its icon images, fresh node ids.
struct MenuOptionReaders {
  std::function<Result<MenuNodePtr>(const nlohmann::json&)> item;  // one entry of "items"
  std::function<Result<ImagePtr>(const nlohmann::json&)> icon;
  std::function<std::string()> next_id;
};

// A new node of `kind` from the options a page gives for it ({text, id, enabled, checked,
// accelerator, icon, item, items}, each key read only where the kind has it; null stands for
// absent). Errors are the "invalid args" texts of `command`.
Result<MenuNodePtr> menu_node_from_options(MenuKind kind, const nlohmann::json& options, std::string_view command,
                                           const MenuOptionReaders& readers);

// The predefined item named by a page ("Copy", "SelectAll", {"About": {...} | null}, …).
Result<MenuNodePtr> predefined_item(const nlohmann::json& item, std::optional<std::string> text);

// GTK's mnemonic form of a label: "&File" → "_File", "&&" → "&", "_" → "__".
std::string mnemonic_label(std::string_view text);

// The words the window shows for an item: its text, or for the shell's default texts their
// translation ("About {name}" for the About item of a named application).
std::string shown_menu_text(const MenuNode& node);

// The usual File/Edit/View/Window/Help menu. `next_id` gives each node its id.
MenuNodePtr default_menu(const std::string& app_name, const std::function<std::string()>& next_id);

// The user picked `item`: a check item flips first, then its id goes to the page's handler if
// the document that made it is still the one its web view shows.
void activate(MenuNode& item, const ResourceTable& resources);

}  // namespace quendal::shell
