#pragma once
// Menus as plain values: the tree of menus, submenus and items that pages build, and what
// activating an item does (the accelerator syntax they use is shell/accelerator.hpp). The windowing glue draws
// these trees as widgets and calls activate() when the user picks an item.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "bridge/channel.hpp"
#include "shell/accelerator.hpp"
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

// What one menu tree may hold: its items, each counted once for every place it is drawn (an
// item may stand in several menus, and a submenu in several menus draws its items in each),
// and the menus nested inside each other, the top-level menu and its items counted. A node's
// items are what it draws besides itself (`drawn` - 1), so a menu holds kMaxMenuItems items,
// the number its refusal names.
inline constexpr std::uint64_t kMaxMenuItems = 10000;
inline constexpr std::uint32_t kMaxMenuDepth = 32;

// The icon calls made for one node take effect in the order the page made them, though an icon
// given as a path or bytes arrives after its decode, later than one given by id or none: each
// call takes a ticket when it is made, and its icon lands only if no later call's has landed.
class IconCalls {
 public:
  std::uint64_t take() { return ++taken_; }
  bool lands(std::uint64_t ticket) {
    if (ticket <= landed_) return false;
    landed_ = ticket;
    return true;
  }

 private:
  std::uint64_t taken_ = 0;
  std::uint64_t landed_ = 0;
};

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
  IconCalls icon_calls;  // main thread only, like the rest of the node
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

// What one menu call changed, for the native menus that draw it.
struct MenuChange {
  enum class What { Inserted, Removed, Text, Enabled, Checked, Accelerator, Icon };
  What what = What::Text;
  MenuNodePtr node;            // the menu whose children changed, or the item whose property did
  std::uint64_t position = 0;  // Inserted: where the first new child stands; Removed: where the child stood
  std::uint64_t count = 0;     // Inserted: how many children came
  MenuNodePtr removed;         // Removed: the child that went
};

// Whether the window draws a widget for `node`: not for the application-menu entries of
// another desktop, which are accepted and left out.
bool draws_widget(const MenuNode& node);
// Where the child at `position` of `menu` stands among the widgets drawn for `menu`'s children:
// children that draw no widget are not counted.
std::size_t widget_index(const MenuNode& menu, std::uint64_t position);

// Which native widgets draw which nodes, so that a change reaches only the widgets that show
// what changed. Handles are the glue's own (widget addresses), never looked into here.
//
// The main thread's work for one menu call is bounded by what the call changed: an insertion
// draws the inserted items once for every place the menu is shown, which the item cap holds to
// kMaxMenuItems widgets per window menu or popup; a removal destroys one widget per place; a
// property changes one widget per place the item is shown; setting a window menu draws that
// menu, again at most kMaxMenuItems widgets. Nothing else a window shows is drawn again.
class MenuDrawings {
 public:
  using Handle = const void*;
  struct Drawing {
    MenuNodePtr node;
    Handle item = nullptr;   // the item's widget; null for a menu drawn as a menu bar or popup
    Handle shell = nullptr;  // the widget listing the node's children (menu bar, popup, submenu)
    Handle owner = nullptr;  // the menu bar or popup the drawing belongs to
    // The widget whose going ends the drawing: the item, or the bar or popup of a whole menu.
    Handle key() const { return item ? item : shell; }
  };

  // One native edit that follows a change.
  struct Step {
    enum class Do {
      Insert,       // draw `node` at `index` among the widgets of `at.shell`
      Remove,       // destroy the widget at `index` of `at.shell`
      Relabel,      // the text of `at.item`
      Sensitivity,  // whether `at.item` can be picked
      Check,        // the check mark of `at.item`
      Redraw,       // `at.item` drawn anew in its place (accelerator, icon)
    };
    Do what = Do::Relabel;
    Drawing at;
    std::size_t index = 0;
    MenuNodePtr node;
    bool operator==(const Step&) const;
  };

  void add(Drawing drawing);
  // The widget with this key went (its children go with it, each forgotten by its own key).
  void forget(Handle key);
  std::vector<Drawing> of(const MenuNode& node) const;
  std::size_t size() const { return keys_.size(); }

  // The edits that bring every drawing of the changed node up to date, and nothing else.
  std::vector<Step> steps(const MenuChange& change) const;

 private:
  std::unordered_map<const MenuNode*, std::unordered_map<Handle, Drawing>> drawings_;
  std::unordered_map<Handle, const MenuNode*> keys_;
};

bool operator==(const MenuDrawings::Drawing& a, const MenuDrawings::Drawing& b);

// The side of a menu icon, in pixels.
inline constexpr std::uint32_t kMenuIconSize = 16;
// Each pixel of an icon is the mean of at most this many samples per side of the area of the
// image it covers, so that scaling costs the same for an image of any size.
inline constexpr std::uint32_t kIconSamplesPerSide = 8;

// `image` scaled to size × size pixels (a zero-sized image gives a transparent icon).
Image scaled_icon(const Image& image, std::uint32_t size);

// Icons scaled once for each image and size and kept while the image lives, however many items
// show them and however often they are drawn.
class IconCache {
 public:
  ImagePtr icon(const ImagePtr& image, std::uint32_t size);
  // Icons kept now (those of images gone are dropped at the next lookup).
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::weak_ptr<const Image> image;
    std::uint32_t size = 0;
    ImagePtr icon;
  };
  std::vector<Entry> entries_;
};

}  // namespace quendal::shell
