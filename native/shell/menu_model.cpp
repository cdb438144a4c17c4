#include "shell/menu_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "base/i18n.hpp"
#include "base/text.hpp"

namespace quendal::shell {
namespace {

using nlohmann::json;

constexpr std::array<std::pair<std::string_view, MenuKind>, 6> kKinds{{
    {"Menu", MenuKind::Menu}, {"Submenu", MenuKind::Submenu}, {"MenuItem", MenuKind::Item},
    {"Check", MenuKind::Check}, {"Icon", MenuKind::Icon}, {"Predefined", MenuKind::Predefined},
}};

struct PredefinedEntry {
  std::string_view name;
  Predefined item;
  std::string_view text;
  std::string_view accelerator;
};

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

// Key names a page may use, in lower case, and their keysym names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kNamedKeys{{
    {"up", "Up"}, {"arrowup", "Up"}, {"down", "Down"}, {"arrowdown", "Down"}, {"left", "Left"},
    {"arrowleft", "Left"}, {"right", "Right"}, {"arrowright", "Right"}, {"enter", "Return"}, {"return", "Return"},
    {"space", "space"}, {"tab", "Tab"}, {"backspace", "BackSpace"}, {"delete", "Delete"}, {"del", "Delete"},
    {"escape", "Escape"}, {"esc", "Escape"}, {"home", "Home"}, {"end", "End"}, {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"}, {"insert", "Insert"}, {"plus", "plus"}, {"+", "plus"}, {"minus", "minus"},
    {"-", "minus"}, {"=", "equal"}, {"equal", "equal"}, {",", "comma"}, {"comma", "comma"}, {".", "period"},
    {"period", "period"}, {"/", "slash"}, {"slash", "slash"}, {";", "semicolon"}, {"'", "apostrophe"},
    {"[", "bracketleft"}, {"]", "bracketright"}, {"\\", "backslash"}, {"`", "grave"}, {"printscreen", "Print"},
    {"capslock", "Caps_Lock"}, {"numlock", "Num_Lock"}, {"scrolllock", "Scroll_Lock"},
}};

std::optional<std::string> key_name(std::string_view token) {
  const auto low = base::ascii_lowercase(token);
  if (low.size() == 1 && std::isalnum(static_cast<unsigned char>(low[0]))) return low;
  if (low.size() >= 2 && low[0] == 'f') {
    const auto digits = low.substr(1);
    if (std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        digits.size() <= 2) {
      const int number = std::stoi(digits);
      if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    }
  }
  if (low.size() == 4 && low.rfind("key", 0) == 0 && std::isalpha(static_cast<unsigned char>(low[3]))) {
    return low.substr(3);  // "KeyS", as a DOM key code names it
  }
  if (low.size() == 6 && low.rfind("digit", 0) == 0 && std::isdigit(static_cast<unsigned char>(low[5]))) {
    return low.substr(5);
  }
  for (const auto& [name, keysym] : kNamedKeys) {
    if (name == low) return std::string(keysym);
  }
  return std::nullopt;
}

std::optional<unsigned> modifier_named(std::string_view token) {
  const auto low = base::ascii_lowercase(token);
  if (low == "ctrl" || low == "control" || low == "cmdorctrl" || low == "commandorcontrol" ||
      low == "cmdorcontrol" || low == "commandorctrl") {
    return Accelerator::Control;
  }
  if (low == "shift") return Accelerator::Shift;
  if (low == "alt" || low == "option") return Accelerator::Alt;
  if (low == "super" || low == "cmd" || low == "command" || low == "meta") return Accelerator::Super;
  return std::nullopt;
}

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
std::string invalid_accelerator(std::string_view text, std::string_view reason) {
  return "invalid accelerator `" + std::string(text) + "`: " + std::string(reason);
}
std::string unknown_predefined(std::string_view name) {
  return "unknown predefined menu item `" + std::string(name) + "`";
}
}  // namespace menu_errors

std::string Accelerator::gtk_text() const {
  std::string text;
  if (modifiers & Control) text += "<Control>";
  if (modifiers & Shift) text += "<Shift>";
  if (modifiers & Alt) text += "<Alt>";
  if (modifiers & Super) text += "<Super>";
  return text + key;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  // "+" alone and a trailing "++" name the plus key itself.
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && !current.empty()) {
      tokens.push_back(current);
      current.clear();
    } else if (c == '+' && i + 1 == text.size()) {
      current = "+";
    } else if (c == '+') {
      return Failure{menu_errors::invalid_accelerator(text, "empty part")};
    } else if (c != ' ') {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(current);
  if (tokens.empty()) return Failure{menu_errors::invalid_accelerator(text, "no key")};

  Accelerator accelerator;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const auto modifier = modifier_named(tokens[i]);
    if (!modifier) {
      return Failure{menu_errors::invalid_accelerator(text, key_name(tokens[i]) ? "only the last part may be a key"
                                                                                 : "unknown modifier `" + tokens[i] + "`")};
    }
    accelerator.modifiers |= *modifier;
  }
  const auto key = key_name(tokens.back());
  if (!key) {
    return Failure{menu_errors::invalid_accelerator(
        text, modifier_named(tokens.back()) ? std::string("no key") : "unknown key `" + tokens.back() + "`")};
  }
  accelerator.key = *key;
  return accelerator;
}

Result<void> insert_items(MenuNode& menu, std::uint64_t position, const std::vector<MenuNodePtr>& items) {
  if (!menu.is_container()) return Failure{menu_errors::not_a_container(menu_kind_name(menu.kind))};
  if (position > menu.children.size()) return Failure{menu_errors::position_out_of_range(position, menu.children.size())};
  for (const auto& item : items) {
    if (item->kind == MenuKind::Menu) return Failure{menu_errors::menu_in_menu()};
    if (contains(*item, &menu)) return Failure{menu_errors::cycle()};
  }
  menu.children.insert(menu.children.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
  return {};
}

Result<void> remove_item(MenuNode& menu, const MenuNodePtr& item) {
  if (!menu.is_container()) return Failure{menu_errors::not_a_container(menu_kind_name(menu.kind))};
  const auto found = std::find(menu.children.begin(), menu.children.end(), item);
  if (found == menu.children.end()) return Failure{menu_errors::not_a_child()};
  menu.children.erase(found);
  return {};
}

bool contains(const MenuNode& root, const MenuNode* node) {
  if (&root == node) return true;
  return std::any_of(root.children.begin(), root.children.end(),
                     [node](const MenuNodePtr& child) { return contains(*child, node); });
}

MenuNodePtr find_by_id(const MenuNode& root, std::string_view id) {
  for (const auto& child : root.children) {
    if (child->id == id) return child;
    if (auto found = find_by_id(*child, id)) return found;
  }
  return nullptr;
}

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
  node->default_text = !text;
  if (!entry->accelerator.empty()) node->accelerator = *parse_accelerator(entry->accelerator);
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
  if (entry->item == Predefined::About && !text && !node->about.name.empty()) {
    node->text = "About " + node->about.name;
  }
  return node;
}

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

std::string shown_menu_text(const MenuNode& node) {
  namespace i18n = base::i18n;
  if (!node.default_text) return node.text;
  if (node.kind == MenuKind::Predefined && node.predefined == Predefined::About && !node.about.name.empty()) {
    return i18n::fill(i18n::tr("About {name}"), {{"name", node.about.name}});
  }
  return node.text.empty() ? node.text : i18n::tr(node.text.c_str());
}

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
  const auto submenu = [&](std::string text, std::vector<json> items) {
    auto node = make(MenuKind::Submenu, std::move(text));
    node->default_text = true;
    for (const auto& item : items) node->children.push_back(predefined(item));
    return node;
  };
  auto menu = make(MenuKind::Menu, "");
  menu->children = {
      submenu(base::i18n::tr_noop("&File"), {"CloseWindow", "Quit"}),
      submenu(base::i18n::tr_noop("&Edit"), {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "Separator", "SelectAll"}),
      submenu(base::i18n::tr_noop("&View"), {"Fullscreen"}),
      submenu(base::i18n::tr_noop("&Window"), {"Minimize", "Maximize", "Separator", "CloseWindow"}),
      submenu(base::i18n::tr_noop("&Help"), {json{{"About", {{"name", app_name}}}}}),
  };
  return menu;
}

void activate(MenuNode& item, const ResourceTable& resources) {
  if (item.kind == MenuKind::Check) item.checked = !item.checked;
  if (!item.handler || resources.generation(item.handler->webview_label) != item.handler->generation) return;
  item.handler->sender.send(item.id);
}

}  // namespace quendal::shell
