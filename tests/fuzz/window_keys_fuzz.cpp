// The window's keys: the page-side key script's message, and the table over any key and any
// modifiers. Desktop keys (Super) are never the window's; letters act alike in either case; a
// key the table knows acts only with the modifiers the README lists.
//   byte 0  modifier bits; bytes 1-4  a keysym; the rest  a page key message
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "shell/window_keys.hpp"

namespace {

using quendal::shell::KeyModifiers;
using quendal::shell::WindowKeyAction;

void check_action(std::uint32_t keysym, KeyModifiers held) {
  const auto action = quendal::shell::window_key_action(keysym, held);
  if (held.super && action != WindowKeyAction::none) std::abort();
  if (keysym >= 'a' && keysym <= 'z' && quendal::shell::window_key_action(keysym - 'a' + 'A', held) != action) std::abort();
  const bool letter = (keysym | 0x20) >= 'a' && (keysym | 0x20) <= 'z' && keysym < 0x80;
  const char lower = letter ? static_cast<char>(keysym | 0x20) : 0;
  const bool none = !held.control && !held.shift && !held.alt;
  const bool only_shift = held.shift && !held.control && !held.alt;
  const bool ctrl = held.control && !held.alt;
  switch (action) {
    case WindowKeyAction::none:
      break;
    case WindowKeyAction::reload:
      if (!((keysym == 0xffc2 && none) || (lower == 'r' && ctrl && !held.shift))) std::abort();
      break;
    case WindowKeyAction::reload_bypassing_cache:
      if (!((keysym == 0xffc2 && only_shift) || (lower == 'r' && ctrl && held.shift))) std::abort();
      break;
    case WindowKeyAction::go_back:
    case WindowKeyAction::go_forward:
      if (!(held.alt && !held.control && !held.shift) || (keysym != 0xff51 && keysym != 0xff53)) std::abort();
      break;
    case WindowKeyAction::open_find:
      if (!(lower == 'f' && ctrl && !held.shift)) std::abort();
      break;
    case WindowKeyAction::find_next:
    case WindowKeyAction::find_previous:
      if (keysym != 0xffc0 || !(none || only_shift)) std::abort();
      break;
    case WindowKeyAction::print:
      if (!(lower == 'p' && ctrl && !held.shift)) std::abort();
      break;
    case WindowKeyAction::focus_next_pane:
    case WindowKeyAction::focus_previous_pane:
      if (keysym != 0xffc3 || !(none || only_shift)) std::abort();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  if (size < 5) return 0;
  const KeyModifiers held{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0, (data[0] & 8) != 0};
  std::uint32_t keysym = 0;
  std::memcpy(&keysym, data + 1, 4);
  check_action(keysym, held);
  const auto message = fuzz::as_text(data + 5, size - 5);
  if (const auto key = shell::read_page_key(message)) {
    // A key the reader answers is a Latin letter or one of its own named keys, under its name.
    const auto k = key->keysym;
    const auto json = nlohmann::json::parse(message);
    const auto& name = json.at("key").get_ref<const std::string&>();
    const auto names = shell::page_key_names();
    const bool named = std::any_of(names.begin(), names.end(), [&](const auto& entry) {
      return entry.first == name && entry.second == k;
    });
    const bool letter = name.size() == 1 && ((k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z')) &&
                        static_cast<unsigned char>(name[0]) == k;
    if (!named && !letter) std::abort();
    check_action(k, key->held);
  }
  return 0;
}
