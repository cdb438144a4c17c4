#pragma once
// Which keys the window itself knows, as a table over plain values: the key as its X keysym (the
// number GDK reports as the key value) and the modifiers held. The engine glue asks only after
// the page has left the key alone, so a page that handles a key keeps it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quendal::shell {

// The modifiers that change a key's meaning here. Caps Lock and Num Lock are not among them:
// Ctrl+R with Caps Lock on still reloads.
struct KeyModifiers {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;  // Super or Hyper: the desktop's keys, never the window's
};

enum class WindowKeyAction {
  none,
  reload,                  // F5, Ctrl+R
  reload_bypassing_cache,  // Shift+F5, Ctrl+Shift+R
  go_back,                 // Alt+Left
  go_forward,              // Alt+Right
  open_find,               // Ctrl+F
  find_next,               // F3
  find_previous,           // Shift+F3
  print,                   // Ctrl+P
  focus_next_pane,         // F6: the page, the find bar, the download notice, in turn
  focus_previous_pane,     // Shift+F6
};

// What the window does with a key the page did not handle. Zoom keys are not in the table: the
// window settings keep zoom hotkeys off.
WindowKeyAction window_key_action(std::uint32_t keysym, KeyModifiers held);

// A key press that the page reported as left alone (no listener prevented its default), in the
// window's terms.
struct PageKey {
  std::uint32_t keysym = 0;
  KeyModifiers held;
};

// Reads the page-side key script's message: a JSON object with the DOM `key` and the modifier
// flags `control`, `shift`, `alt` and `meta` (Super). Nothing for a malformed message or a key
// that has no keysym here (only the keys the table can use are translated).
std::optional<PageKey> read_page_key(std::string_view message);

// The DOM key names read_page_key translates besides the Latin letters, with their keysyms: the
// one table the reader, the page-side key script and the fuzz tier's checks share.
std::span<const std::pair<std::string_view, std::uint32_t>> page_key_names();

// The page-side key script's message handler, in the script world of its own.
inline constexpr std::string_view kWindowKeyMessageHandler = "quendalWindowKey";

// The page-side key script (js/window_keys.js) with the handler's name and the DOM key names
// that read_page_key translates filled in.
std::string render_window_key_script();

enum class FindEntryKeyAction { none, next, previous };

// What a key typed into the find bar's entry does: Enter the next match, Shift+Enter the previous.
FindEntryKeyAction find_entry_key_action(std::uint32_t keysym, KeyModifiers held);

// Whether the first key typed into the find bar after it opened replaces the text it kept (as in
// a browser): a character typed as text (`character`, its Unicode value, 0 for none), not a
// control character, Ctrl or Alt held. Any other key (an arrow, Home) leaves the text to edit.
bool replaces_kept_find_text(std::uint32_t character, KeyModifiers held);

// The pane the keyboard goes to from pane `current` of `count` (the page first, then the bars
// below it that are shown), one forward or back, wrapping around. A focus in none of them
// (`current` >= `count`) goes to the first going forward and to the last going back.
std::size_t next_pane(std::size_t current, std::size_t count, bool backwards);

// The panes of a window that F6 moves the keyboard between.
enum class Pane { page, find_bar, notice };

// The pane F6 (Shift+F6: `backwards`) moves the keyboard to from `current` (nothing when the
// focus is in none of them) among those shown: the page, then the find bar when it is open, then
// the download notice when there is one. The keyboard alone reaches the bars: Tab never leaves
// the page for them (the engine cycles Tab through the page's own elements).
Pane pane_after(std::optional<Pane> current, bool find_bar_open, bool notice_shown, bool backwards);

// Whether a key pressed on any control of the find bar (its buttons too, not only the entry,
// which has its own "stop-search") closes it: Escape, with no modifier.
bool closes_find_bar(std::uint32_t keysym, KeyModifiers held);

// The most matches the find bar counts; beyond it the engine reports only "more".
inline constexpr unsigned kFindMatchLimit = 1000;

// The find bar's match count as shown: "No matches", "1 match", "7 matches", or, for a count
// above `kFindMatchLimit`, "More than 1000 matches"; in the user's language.
std::string find_match_text(unsigned count);

}  // namespace quendal::shell
