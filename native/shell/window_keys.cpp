#include "shell/window_keys.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/i18n.hpp"
#include "bridge/page_scripts_render.hpp"
#include "shell/page_scripts.hpp"

namespace quendal::shell {
namespace {

// X keysyms (X11/keysymdef.h); GDK's key values are the same numbers.
constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kKeypadEnter = 0xff8d;
constexpr std::uint32_t kIsoEnter = 0xfe34;
constexpr std::uint32_t kLeft = 0xff51;
constexpr std::uint32_t kRight = 0xff53;
constexpr std::uint32_t kF3 = 0xffc0;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kF5 = 0xffc2;
constexpr std::uint32_t kF6 = 0xffc3;

// The keys the table uses that the page reports by a DOM key name; Latin letters come as
// themselves. The page-side key script is filled in with these names, so it reports exactly them.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 5> kNamedKeys{{
    {"F3", kF3}, {"F5", kF5}, {"F6", kF6}, {"ArrowLeft", kLeft}, {"ArrowRight", kRight},
}};

// Latin letters have a lower- and an upper-case keysym (their ASCII codes); Shift and Caps Lock
// choose between them, and the table looks at the Shift modifier instead.
constexpr std::uint32_t lower_latin(std::uint32_t keysym) {
  // 'R' (82) becomes 82 - 65 + 97 = 114, 'r'; other keysyms pass unchanged.
  return keysym >= 'A' && keysym <= 'Z' ? keysym - 'A' + 'a' : keysym;
}

// The exact set of modifiers held. No binding accepts `other`, so an extra modifier turns a
// shortcut into no action instead of a similar one.
enum class Held { none, shift, control, control_shift, alt, other };

constexpr Held combination(KeyModifiers held) {
  if (held.super) return Held::other;
  if (held.alt) return held.control || held.shift ? Held::other : Held::alt;
  if (held.control) return held.shift ? Held::control_shift : Held::control;
  return held.shift ? Held::shift : Held::none;
}

}  // namespace

WindowKeyAction window_key_action(std::uint32_t keysym, KeyModifiers held) {
  const Held with = combination(held);
  switch (lower_latin(keysym)) {
    case kF5:
      if (with == Held::none) return WindowKeyAction::reload;
      if (with == Held::shift) return WindowKeyAction::reload_bypassing_cache;
      break;
    // With Shift held the keysym is normally 'R'; the folding above brings it here, and `with`
    // tells the two reloads apart.
    case 'r':
      if (with == Held::control) return WindowKeyAction::reload;
      if (with == Held::control_shift) return WindowKeyAction::reload_bypassing_cache;
      break;
    case kLeft:
      if (with == Held::alt) return WindowKeyAction::go_back;
      break;
    case kRight:
      if (with == Held::alt) return WindowKeyAction::go_forward;
      break;
    case 'f':
      if (with == Held::control) return WindowKeyAction::open_find;
      break;
    case kF3:
      if (with == Held::none) return WindowKeyAction::find_next;
      if (with == Held::shift) return WindowKeyAction::find_previous;
      break;
    case 'p':
      if (with == Held::control) return WindowKeyAction::print;
      break;
    case kF6:
      if (with == Held::none) return WindowKeyAction::focus_next_pane;
      if (with == Held::shift) return WindowKeyAction::focus_previous_pane;
      break;
    default:
      break;
  }
  return WindowKeyAction::none;
}

std::optional<PageKey> read_page_key(std::string_view message) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and fails
  // the next test.
  const auto json = nlohmann::json::parse(message, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto key = json.find("key");
  if (key == json.end() || !key->is_string()) return std::nullopt;
  PageKey page_key;
  for (const auto& [name, flag] : {std::pair{"control", &page_key.held.control}, std::pair{"shift", &page_key.held.shift},
                                   std::pair{"alt", &page_key.held.alt}, std::pair{"meta", &page_key.held.super}}) {
    // All four flags must be present as booleans; a missing one rejects the message instead of
    // counting as not held.
    const auto value = json.find(name);
    if (value == json.end() || !value->is_boolean()) return std::nullopt;
    *flag = value->get<bool>();
  }
  const auto& text = key->get_ref<const std::string&>();
  for (const auto& [name, keysym] : kNamedKeys) {
    if (text == name) {
      page_key.keysym = keysym;
      return page_key;
    }
  }
  // A length of one byte rules out names such as "Enter" and non-ASCII letters, which take several
  // bytes in UTF-8. The case is kept, since window_key_action folds it.
  if (text.size() == 1 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    page_key.keysym = static_cast<unsigned char>(text[0]);  // Latin letters: keysym = ASCII code
    return page_key;
  }
  return std::nullopt;
}

std::span<const std::pair<std::string_view, std::uint32_t>> page_key_names() { return kNamedKeys; }

std::string render_window_key_script() {
  nlohmann::json names = nlohmann::json::array();
  // A key added to kNamedKeys thus reaches the script and read_page_key together.
  for (const auto& named : kNamedKeys) names.push_back(named.first);
  return bridge::fill_script_slots(scripts::shell_window_keys,
                                   {{"message_handler", bridge::script_string(kWindowKeyMessageHandler)},
                                    {"named_keys", names.dump()}});
}

FindEntryKeyAction find_entry_key_action(std::uint32_t keysym, KeyModifiers held) {
  // The main, keypad and ISO Enter keys count as the same key.
  if (keysym != kReturn && keysym != kKeypadEnter && keysym != kIsoEnter) return FindEntryKeyAction::none;
  switch (combination(held)) {
    case Held::none:
      return FindEntryKeyAction::next;
    case Held::shift:
      return FindEntryKeyAction::previous;
    default:
      return FindEntryKeyAction::none;
  }
}

bool replaces_kept_find_text(std::uint32_t character, KeyModifiers held) {
  return character >= 0x20 && character != 0x7f && !held.control && !held.alt && !held.super;
}

std::size_t next_pane(std::size_t current, std::size_t count, bool backwards) {
  if (count == 0) return 0;
  if (current >= count) return backwards ? count - 1 : 0;
  // Adding `count` before subtracting keeps the unsigned value from wrapping: backwards from 0 of
  // 3 is (0 + 3 - 1) % 3 = 2.
  return backwards ? (current + count - 1) % count : (current + 1) % count;
}

Pane pane_after(std::optional<Pane> current, bool find_bar_open, bool notice_shown, bool backwards) {
  // The page is in the list whatever is open, so `count` is at least 1 and next_pane returns a
  // filled slot. The order of filling is the order F6 follows.
  Pane shown[3] = {Pane::page};
  std::size_t count = 1;
  if (find_bar_open) shown[count++] = Pane::find_bar;
  if (notice_shown) shown[count++] = Pane::notice;
  // `count` means "in no pane" to next_pane. It stays when `current` is empty or names a pane that
  // is not shown, such as a find bar just closed.
  std::size_t at = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (current == shown[i]) at = i;
  }
  return shown[next_pane(at, count, backwards)];
}

bool closes_find_bar(std::uint32_t keysym, KeyModifiers held) {
  return keysym == kEscape && combination(held) == Held::none;
}

std::string find_match_text(unsigned count) {
  namespace i18n = base::i18n;
  if (count == 0) return i18n::tr("No matches");
  // The number is filled in after the plural form is chosen: languages differ in where it goes.
  const unsigned shown = count > kFindMatchLimit ? kFindMatchLimit : count;
  // `shown` is capped, so 1001 gives "More than 1000 matches" while exactly 1000 gives "1000
  // matches". It also picks the plural form, which then fits the number displayed.
  const char* text = count > kFindMatchLimit
                         ? i18n::tr_plural("More than {count} match", "More than {count} matches", shown)
                         : i18n::tr_plural("{count} match", "{count} matches", shown);
  return i18n::fill(text, {{"count", std::to_string(shown)}});
}

}  // namespace quendal::shell
