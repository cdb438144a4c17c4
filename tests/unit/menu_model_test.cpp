#include "shell/menu_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace quendal::shell {
namespace {

MenuNodePtr node(MenuKind kind, std::string id = {}) {
  auto made = std::make_shared<MenuNode>();
  made->kind = kind;
  made->id = std::move(id);
  return made;
}

TEST(MenuTree, InsertKeepsTheTreeATreeOfItems) {
  auto menu = node(MenuKind::Menu);
  auto file = node(MenuKind::Submenu, "file");
  auto recent = node(MenuKind::Submenu, "recent");
  auto open = node(MenuKind::Item, "open");
  ASSERT_TRUE(insert_items(*menu, 0, {file}).ok());
  ASSERT_TRUE(insert_items(*file, 0, {open, recent}).ok());

  // The position may equal the number of items, which appends; that is how `open` goes in at 1
  // further down. Only a position beyond that is an error.
  EXPECT_EQ(insert_items(*menu, 5, {open}).error(), "position 5 is past the end of a menu of 1 items");
  EXPECT_EQ(insert_items(*open, 0, {recent}).error(), "a MenuItem holds no items");
  EXPECT_EQ(insert_items(*file, 0, {node(MenuKind::Menu)}).error(),
            "a Menu cannot be an item of another menu; use a Submenu");
  // `recent` already stands inside `file`, so this would close a loop and a walk down the tree
  // would never end.
  EXPECT_EQ(insert_items(*recent, 0, {file}).error(),
            "a submenu cannot be an item of itself or of one of its own submenus");
  EXPECT_EQ(insert_items(*file, 0, {file}).error(),
            "a submenu cannot be an item of itself or of one of its own submenus");
  // The same item may stand in two menus.
  EXPECT_TRUE(insert_items(*menu, 1, {open}).ok());

  EXPECT_EQ(find_by_id(*menu, "open"), open);
  EXPECT_EQ(find_by_id(*menu, "recent"), recent);
  EXPECT_EQ(find_by_id(*menu, "nothing"), nullptr);
  // Removal looks only at a menu's own items, unlike find_by_id, which goes down into submenus:
  // `recent` is found from the top but must be removed from `file`.
  EXPECT_EQ(remove_item(*menu, recent).error(), "the item is not in this menu");
  EXPECT_TRUE(remove_item(*file, recent).ok());
  EXPECT_EQ(file->children, (std::vector<MenuNodePtr>{open}));
}

TEST(MenuTree, PredefinedItemsAndLabels) {
  EXPECT_EQ((*predefined_item("Copy", std::nullopt))->accelerator->gtk_text(), "<Control>c");
  EXPECT_EQ((*predefined_item("SelectAll", std::string("Everything")))->text, "Everything");
  // An item is named by a string or by an object whose single key is the name and whose value
  // holds its details. The 3 among the authors is not a string and is left out without an error.
  const auto about = *predefined_item({{"About", {{"name", "Quendal"}, {"authors", {"A", 3}}}}}, std::nullopt);
  EXPECT_EQ(about->predefined, Predefined::About);
  EXPECT_EQ(about->text, "About Quendal");
  EXPECT_EQ(about->about.authors, std::vector<std::string>{"A"});
  EXPECT_EQ((*predefined_item({{"About", nullptr}}, std::nullopt))->text, "About");
  EXPECT_EQ(predefined_item("Teleport", std::nullopt).error(), "unknown predefined menu item `Teleport`");
  EXPECT_FALSE(predefined_item(7, std::nullopt).ok());

  // One ampersand marks the mnemonic, which GTK writes as an underscore; a doubled one is a
  // literal ampersand. Underscores already in the text are doubled, or GTK would take them for
  // mnemonics.
  EXPECT_EQ(mnemonic_label("&File"), "_File");
  EXPECT_EQ(mnemonic_label("Save && Quit"), "Save & Quit");
  EXPECT_EQ(mnemonic_label("snake_case"), "snake__case");

  int next = 0;
  // The caller supplies the ids through this function; the counter makes each one different.
  const auto menu = default_menu("Quendal ERP", [&] { return std::to_string(++next); });
  std::vector<std::string> titles;
  for (const auto& submenu : menu->children) titles.push_back(submenu->text);
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Window", "&Help"}));
  EXPECT_EQ(menu->children[4]->children[0]->text, "About Quendal ERP");
}

TEST(MenuTree, ActivationTogglesAndReachesOnlyTheLiveDocument) {
  ResourceTable resources;
  // Declared before `check`, whose sender captures it by reference, so it is destroyed after it.
  std::vector<std::string> scripts;
  auto check = node(MenuKind::Check, "bold");
  // The handler records the webview's generation at the time the item is made. Forgetting the
  // webview below makes that record stale, which is how activate knows not to report.
  check->handler = MenuNode::Handler{
      bridge::ChannelSender(42, std::make_shared<bridge::ChannelDataQueue>(), bridge::ParkedFor{"main", "quendal://localhost"},
                            [&](std::string script) { scripts.push_back(std::move(script)); }),
      "main", resources.generation("main")};

  activate(*check, resources);
  EXPECT_TRUE(check->checked);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("\"bold\""), std::string::npos) << scripts[0];

  // The document that made the item is gone: the item still toggles, but reports to nobody.
  resources.forget_webview("main");
  activate(*check, resources);
  EXPECT_FALSE(check->checked);
  EXPECT_EQ(scripts.size(), 1u);
}

// Submenus that each hold the one before twice draw 2^n items from n small nodes; built from
// the bottom (each new submenu measured as it is filled) or from the top (the old ones grow
// below a menu already in place), the tree that would pass the limit is refused either way.
TEST(MenuTree, SharedSubmenusCountEveryPlaceTheyAreDrawn) {
  for (const bool from_the_top : {false, true}) {
    SCOPED_TRACE(from_the_top ? "from the top" : "from the bottom");
    auto menu = node(MenuKind::Menu);
    std::vector<MenuNodePtr> chain{node(MenuKind::Submenu, "s0")};
    ASSERT_TRUE(insert_items(*menu, 0, {chain[0]}).ok());
    Result<void> grown;
    // The menu counts itself as one. From the top, level n brings it to 2^(n+1): 8192 at level 12,
    // and 16384 is refused at level 13. From the bottom, the menu holds 8179 after level 11, and
    // adding the next submenu of 8191 is refused. Neither way comes near 40 levels or the depth
    // limit, so the count is what stops it.
    for (int level = 1; level < 40 && grown.ok(); ++level) {
      auto next = node(MenuKind::Submenu, "s" + std::to_string(level));
      if (from_the_top) {
        // The newest submenu goes twice into the previous one, which is already drawn.
        grown = insert_items(*chain.back(), 0, {next, next});
      } else {
        grown = insert_items(*next, 0, {chain.back(), chain.back()});
        if (grown.ok()) grown = insert_items(*menu, 0, {next});
      }
      // Only accepted submenus join the chain, so its last entry is certain to be in the menu when
      // contains is asked below.
      if (grown.ok()) chain.push_back(next);
    }
    ASSERT_FALSE(grown.ok());
    EXPECT_EQ(grown.error(), "a menu can hold at most 10000 items, each item of a submenu counted every time the submenu is shown");
    EXPECT_LE(menu->drawn, kMaxMenuItems);
    // Each shared node is looked at once, however many paths lead to it.
    EXPECT_EQ(find_by_id(*menu, "s0"), chain[0]);
    EXPECT_EQ(find_by_id(*menu, "missing"), nullptr);
    EXPECT_TRUE(contains(*menu, chain.back().get()));
  }
}

TEST(MenuTree, DepthIsCappedAndRefusedEditsChangeNothing) {
  auto menu = node(MenuKind::Menu);
  auto top = node(MenuKind::Submenu, "top");
  ASSERT_TRUE(insert_items(*menu, 0, {top}).ok());
  // The menu and its first submenu are two levels; 30 more submenus fill the limit.
  auto deepest = top;
  for (int level = 0; level < 30; ++level) {
    auto next = node(MenuKind::Submenu);
    ASSERT_TRUE(insert_items(*deepest, 0, {next}).ok()) << level;
    deepest = next;
  }
  EXPECT_EQ(menu->depth, kMaxMenuDepth);
  const auto drawn = menu->drawn;
  // A plain item takes up a level too, so it would be the 33rd.
  EXPECT_EQ(insert_items(*deepest, 0, {node(MenuKind::Item)}).error(), "menus can be nested at most 32 levels deep");
  // A deep tree standing beside an item that is already there: refused whole.
  auto pair = node(MenuKind::Submenu);
  ASSERT_TRUE(insert_items(*pair, 0, {node(MenuKind::Item)}).ok());
  EXPECT_FALSE(insert_items(*deepest, 0, {node(MenuKind::Item), pair}).ok());
  EXPECT_TRUE(deepest->children.empty());
  EXPECT_TRUE(pair->parents.empty());
  EXPECT_EQ(menu->drawn, drawn);
  EXPECT_EQ(menu->depth, kMaxMenuDepth);

  // Taking the deepest level out makes room again, and the counts follow every removal.
  auto item = node(MenuKind::Item, "leaf");
  // This drops the whole chain of 30 submenus below `top`, not just its end, so both counts fall
  // from 32 to 2.
  ASSERT_TRUE(remove_item_at(*top, 0).ok());
  EXPECT_EQ(menu->depth, 2u);
  EXPECT_EQ(menu->drawn, 2u);
  ASSERT_TRUE(insert_items(*top, 0, {item, item}).ok());
  EXPECT_EQ(menu->drawn, 4u);
  // The item stands in `top` twice and only one place is removed. Its parents list has an entry
  // for each place, so one entry remains.
  ASSERT_TRUE(remove_item(*top, item).ok());
  EXPECT_EQ(menu->drawn, 3u);
  EXPECT_EQ(item->parents.size(), 1u);
  // A position past the end is no error when removing; it succeeds with a null item. Only a node
  // that cannot hold items is refused.
  EXPECT_EQ(*remove_item_at(*top, 7), nullptr);
  EXPECT_EQ(remove_item_at(*item, 0).error(), "a MenuItem holds no items");
}

TEST(MenuTree, ItemsOfOneCallCountTogether) {
  auto menu = node(MenuKind::Menu);
  std::vector<MenuNodePtr> items(kMaxMenuItems + 1, node(MenuKind::Item));
  EXPECT_EQ(insert_items(*menu, 0, items).error(),
            "a menu can hold at most 10000 items, each item of a submenu counted every time the submenu is shown");
  EXPECT_TRUE(menu->children.empty());
  items.pop_back();
  EXPECT_TRUE(insert_items(*menu, 0, items).ok());
  EXPECT_EQ(menu->children.size(), kMaxMenuItems);
}

// The number the refusal names is the number a menu holds: 10000 items, one call or many, and
// the same for a submenu filled before it is placed.
TEST(MenuTree, AMenuHoldsAsManyItemsAsItsRefusalSays) {
  auto menu = node(MenuKind::Menu);
  ASSERT_TRUE(insert_items(*menu, 0, std::vector<MenuNodePtr>(kMaxMenuItems - 1, node(MenuKind::Item))).ok());
  EXPECT_TRUE(insert_items(*menu, 0, {node(MenuKind::Item)}).ok());
  EXPECT_EQ(menu->children.size(), 10000u);
  EXPECT_FALSE(insert_items(*menu, 0, {node(MenuKind::Item)}).ok());

  auto full = node(MenuKind::Submenu);
  ASSERT_TRUE(insert_items(*full, 0, std::vector<MenuNodePtr>(kMaxMenuItems, node(MenuKind::Item))).ok());
  auto other = node(MenuKind::Menu);
  // The submenu's own entry is the 10001st item of the menu it goes into.
  EXPECT_FALSE(insert_items(*other, 0, {full}).ok());
  auto room = node(MenuKind::Submenu);
  ASSERT_TRUE(insert_items(*room, 0, std::vector<MenuNodePtr>(kMaxMenuItems - 1, node(MenuKind::Item))).ok());
  EXPECT_TRUE(insert_items(*other, 0, {room}).ok());
}

// A window menu {File: [open, other-desktop entry, save], Shared, Shared} with Shared drawn
// twice, as the glue records it; widget handles are the addresses of these tags.
struct DrawnMenu {
  char bar, file_item, file_shell, open_item, save_item, shared_items[2], shared_shells[2];
  MenuNodePtr menu = node(MenuKind::Menu), file = node(MenuKind::Submenu, "file"), open = node(MenuKind::Item, "open"),
              services = *predefined_item("Services", std::nullopt), save = node(MenuKind::Check, "save"),
              shared = node(MenuKind::Submenu, "shared"), other = node(MenuKind::Submenu, "other");
  MenuDrawings drawings;

  DrawnMenu() {
    (void)insert_items(*file, 0, {open, services, save});
    (void)insert_items(*menu, 0, {file, shared, shared});
    drawings.add({menu, nullptr, &bar, &bar});
    drawings.add({file, &file_item, &file_shell, &bar});
    drawings.add({open, &open_item, nullptr, &bar});
    drawings.add({save, &save_item, nullptr, &bar});
    for (int i = 0; i < 2; ++i) drawings.add({shared, &shared_items[i], &shared_shells[i], &bar});
  }
  MenuDrawings::Drawing of_file() { return {file, &file_item, &file_shell, &bar}; }
  MenuDrawings::Drawing of_save() { return {save, &save_item, nullptr, &bar}; }
};

std::vector<MenuDrawings::Step> sorted(std::vector<MenuDrawings::Step> steps) {
  std::sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
    return std::less<>()(a.at.key(), b.at.key()) || (a.at.key() == b.at.key() && a.index < b.index);
  });
  return steps;
}

TEST(MenuDrawings, AChangeEditsOnlyTheWidgetsThatShowWhatChanged) {
  using Do = MenuDrawings::Step::Do;
  using What = MenuChange::What;
  DrawnMenu m;
  auto added = node(MenuKind::Item, "added");
  auto hidden = *predefined_item("HideOthers", std::nullopt);
  ASSERT_TRUE(insert_items(*m.file, 3, {added, hidden}).ok());
  ASSERT_TRUE(insert_items(*m.shared, 0, {added}).ok());
  ASSERT_TRUE(insert_items(*m.other, 0, {node(MenuKind::Item)}).ok());
  const MenuDrawings::Drawing shared0{m.shared, &m.shared_items[0], &m.shared_shells[0], &m.bar};
  const MenuDrawings::Drawing shared1{m.shared, &m.shared_items[1], &m.shared_shells[1], &m.bar};
  const struct {
    const char* name;
    MenuChange change;
    std::vector<MenuDrawings::Step> steps;
  } cases[] = {
      // The entry of another desktop draws no widget: "added" is the third widget of File.
      {"insert", {What::Inserted, m.file, 3, 2, nullptr}, {{Do::Insert, m.of_file(), 2, added}}},
      {"insert into a menu drawn twice",
       {What::Inserted, m.shared, 0, 1, nullptr},
       sorted({{Do::Insert, shared0, 0, added}, {Do::Insert, shared1, 0, added}})},
      {"insert into a menu not shown", {What::Inserted, m.other, 0, 1, nullptr}, {}},
      {"remove", {What::Removed, m.file, 1, 0, m.save}, {{Do::Remove, m.of_file(), 1, nullptr}}},
      {"remove what draws nothing", {What::Removed, m.file, 1, 0, m.services}, {}},
      {"text", {What::Text, m.save, 0, 0, nullptr}, {{Do::Relabel, m.of_save(), 0, m.save}}},
      {"enabled", {What::Enabled, m.save, 0, 0, nullptr}, {{Do::Sensitivity, m.of_save(), 0, m.save}}},
      {"checked", {What::Checked, m.save, 0, 0, nullptr}, {{Do::Check, m.of_save(), 0, m.save}}},
      {"accelerator", {What::Accelerator, m.save, 0, 0, nullptr}, {{Do::Redraw, m.of_save(), 0, m.save}}},
      {"icon", {What::Icon, m.save, 0, 0, nullptr}, {{Do::Redraw, m.of_save(), 0, m.save}}},
      {"text of a menu drawn twice",
       {What::Text, m.shared, 0, 0, nullptr},
       sorted({{Do::Relabel, shared0, 0, m.shared}, {Do::Relabel, shared1, 0, m.shared}})},
      {"a top-level menu has no item to relabel", {What::Text, m.menu, 0, 0, nullptr}, {}},
  };
  for (const auto& c : cases) EXPECT_TRUE(sorted(m.drawings.steps(c.change)) == c.steps) << c.name;
}

TEST(MenuDrawings, AWidgetThatGoesTakesItsDrawingAlong) {
  DrawnMenu m;
  EXPECT_EQ(m.drawings.size(), 6u);
  m.drawings.forget(&m.shared_items[0]);
  m.drawings.forget(&m.open_item);
  m.drawings.forget(&m.open_item);  // once is enough
  EXPECT_EQ(m.drawings.of(*m.shared).size(), 1u);
  EXPECT_TRUE(m.drawings.of(*m.open).empty());
  EXPECT_EQ(m.drawings.size(), 4u);
  // A menu drawn anew in the same bar replaces its drawing.
  m.drawings.add({m.menu, nullptr, &m.bar, &m.bar});
  EXPECT_EQ(m.drawings.size(), 4u);
  EXPECT_TRUE(m.drawings.steps({MenuChange::What::Text, m.open, 0, 0, nullptr}).empty());
}

ImagePtr image_of(std::uint32_t width, std::uint32_t height, const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& pixel) {
  Image image;
  image.width = width;
  image.height = height;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto rgba = pixel(x, y);
      image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    }
  }
  return std::make_shared<const Image>(std::move(image));
}

// Calls are made in the order of the string's letters; each digit is the call (by its place)
// whose icon arrives next. The icon shown at the end is the last call's that arrived.
TEST(MenuIcons, TheLastIconCallThatArrivesWinsWhicheverArrivesFirst) {
  const struct {
    int calls;
    const char* arrivals;
    std::vector<int> landed;  // the calls whose icon was put in place, in that order
  } cases[] = {
      {2, "01", {0, 1}},       // in turn: each lands
      {2, "10", {1}},          // the later arrived first: the earlier one is stale
      {3, "201", {2}},
      {3, "021", {0, 2}},
      {3, "12", {1, 2}},       // a call that never arrives (a refused decode) holds nothing back
      {3, "2", {2}},
      {4, "1032", {1, 3}},
  };
  for (const auto& test : cases) {
    IconCalls calls;
    std::vector<std::uint64_t> tickets;
    for (int i = 0; i < test.calls; ++i) tickets.push_back(calls.take());
    std::vector<int> landed;
    for (const char* arrival = test.arrivals; *arrival; ++arrival) {
      const int call = *arrival - '0';
      if (calls.lands(tickets[static_cast<std::size_t>(call)])) landed.push_back(call);
    }
    EXPECT_EQ(landed, test.landed) << test.arrivals;
  }
}

TEST(MenuIcons, ScaledToTheIconSizeFromTheAreaEachPixelCovers) {
  const auto at = [](const Image& icon, std::uint32_t x, std::uint32_t y) {
    const auto* p = icon.rgba.data() + (y * icon.width + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const auto uniform = image_of(300, 40, [](auto, auto) { return std::array<std::uint8_t, 4>{10, 20, 30, 255}; });
  // Left half black, right half white: the icon splits where the image does.
  const auto halves = image_of(32, 1, [](std::uint32_t x, auto) {
    const std::uint8_t v = x < 16 ? 0 : 255;
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  });
  // Stripes one pixel wide: each icon pixel covers many, its samples meet both colours.
  const auto stripes = image_of(1600, 16, [](std::uint32_t x, auto) {
    const std::uint8_t v = x % 2 ? 200 : 0;
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  });
  const auto small = image_of(4, 4, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(y * 60), 0, 255};
  });
  const auto icon_of = [](const ImagePtr& image) { return scaled_icon(*image, kMenuIconSize); };
  EXPECT_EQ(at(icon_of(uniform), 15, 15), (std::array<int, 4>{10, 20, 30, 255}));
  EXPECT_EQ(at(icon_of(halves), 7, 0), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(at(icon_of(halves), 8, 0), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(at(icon_of(stripes), 3, 3), (std::array<int, 4>{100, 100, 100, 255}));
  EXPECT_EQ(at(icon_of(small), 15, 15), (std::array<int, 4>{180, 180, 0, 255}));
  EXPECT_EQ(icon_of(small).rgba.size(), 16u * 16 * 4);
  EXPECT_EQ(at(scaled_icon(Image{}, 16), 0, 0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(MenuIcons, EachImageIsScaledOncePerSizeAndKeptWhileItLives) {
  IconCache icons;
  auto image = image_of(64, 64, [](auto, auto) { return std::array<std::uint8_t, 4>{1, 2, 3, 4}; });
  const auto first = icons.icon(image, 16);
  EXPECT_EQ(icons.icon(image, 16), first);
  EXPECT_NE(icons.icon(image, 32), first);
  EXPECT_EQ(icons.icon(image, 32)->width, 32u);
  EXPECT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons.icon(nullptr, 16), nullptr);
  image.reset();
  const auto other = image_of(8, 8, [](auto, auto) { return std::array<std::uint8_t, 4>{}; });
  (void)icons.icon(other, 16);
  EXPECT_EQ(icons.size(), 1u);
}

}  // namespace
}  // namespace quendal::shell
