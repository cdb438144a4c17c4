/*
 * Tests the keyboard rules of a window as plain function calls, with no window or display needed.
 * A key arrives as a keysym plus the modifiers held, and window_key_action turns the pair into an
 * action. A key reported by the page arrives as JSON instead; read_page_key turns it into the same
 * pair, which then goes through the same function. Separate tests cover typing and Enter in the
 * find entry, the order in which panes take the focus, Escape, the match count text and the
 * rendered page script. The tests share only constants and one case type, so they can run in any
 * order.
 */
#include "shell/window_keys.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace quendal::shell {
namespace {

using Action = WindowKeyAction;

// Designated initializers must name members in declaration order, here control, shift, alt, super.
// A member left out keeps its default, which the tables rely on to mean "not held".
constexpr KeyModifiers kNone{};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kControl{.control = true};
constexpr KeyModifiers kControlShift{.control = true, .shift = true};
constexpr KeyModifiers kAlt{.alt = true};
constexpr KeyModifiers kAltShift{.shift = true, .alt = true};
constexpr KeyModifiers kControlAlt{.control = true, .alt = true};
constexpr KeyModifiers kSuper{.super = true};
constexpr KeyModifiers kControlSuper{.control = true, .super = true};
constexpr KeyModifiers kAltSuper{.alt = true, .super = true};

// X keysyms as the display server reports them.
constexpr std::uint32_t kF3 = 0xffc0, kF5 = 0xffc2, kF6 = 0xffc3, kLeft = 0xff51, kRight = 0xff53;
// The two Enter keys have different keysyms, so code that checks only one of them misses the
// other.
constexpr std::uint32_t kReturn = 0xff0d, kKeypadEnter = 0xff8d, kEscape = 0xff1b;

// One row of the window key table. The modifiers in held are the whole set that is down, so a row
// with only control also says that Shift, Alt and Super are up.
struct KeyCase {
  const char* name;
  std::uint32_t keysym;
  KeyModifiers held;
  Action expected;
};

// Modifiers have to match exactly: F5 reloads, but Ctrl+F5, Alt+F5 and Super+F5 give none. For
// letters, Shift is taken from the modifiers and not from the case of the keysym. So 'R' with only
// Control is a plain reload, while 'r' with Control and Shift bypasses the cache. A new shortcut
// needs its own row here plus rows for the nearby combinations that must stay none.
TEST(WindowKeys, TheWindowsKeysAndTheirNearNeighbours) {
  const KeyCase cases[] = {
      {"F5", kF5, kNone, Action::reload},
      {"Ctrl+R", 'r', kControl, Action::reload},
      // Caps Lock makes the keysym upper case without Shift: still a plain reload.
      {"Ctrl+R with Caps Lock", 'R', kControl, Action::reload},
      {"Shift+F5", kF5, kShift, Action::reload_bypassing_cache},
      {"Ctrl+Shift+R", 'R', kControlShift, Action::reload_bypassing_cache},
      {"Ctrl+Shift+R with Caps Lock", 'r', kControlShift, Action::reload_bypassing_cache},
      {"Alt+Left", kLeft, kAlt, Action::go_back},
      {"Alt+Right", kRight, kAlt, Action::go_forward},
      {"Ctrl+F", 'f', kControl, Action::open_find},
      {"Ctrl+F with Caps Lock", 'F', kControl, Action::open_find},
      {"F3", kF3, kNone, Action::find_next},
      {"Shift+F3", kF3, kShift, Action::find_previous},
      {"Ctrl+P", 'p', kControl, Action::print},
      {"F6", kF6, kNone, Action::focus_next_pane},
      {"Shift+F6", kF6, kShift, Action::focus_previous_pane},

      // Keys the page and the desktop keep.
      {"R", 'r', kNone, Action::none},
      {"Shift+R", 'R', kShift, Action::none},
      {"Alt+R", 'r', kAlt, Action::none},
      {"Ctrl+Alt+R", 'r', kControlAlt, Action::none},
      {"Super+R", 'r', kSuper, Action::none},
      {"Ctrl+Super+R", 'r', kControlSuper, Action::none},
      {"Ctrl+F5", kF5, kControl, Action::none},
      {"Alt+F5", kF5, kAlt, Action::none},
      {"Super+F5", kF5, kSuper, Action::none},
      {"Left", kLeft, kNone, Action::none},
      {"Ctrl+Left", kLeft, kControl, Action::none},
      {"Shift+Left", kLeft, kShift, Action::none},
      {"Alt+Shift+Left", kLeft, kAltShift, Action::none},
      {"Super+Alt+Left", kLeft, kAltSuper, Action::none},
      {"Ctrl+Alt+Right", kRight, kControlAlt, Action::none},
      {"F", 'f', kNone, Action::none},
      {"Ctrl+Shift+F", 'F', kControlShift, Action::none},
      {"Alt+F", 'f', kAlt, Action::none},
      {"Ctrl+F3", kF3, kControl, Action::none},
      {"Alt+F3", kF3, kAlt, Action::none},
      {"Ctrl+F6", kF6, kControl, Action::none},
      {"Alt+F6", kF6, kAlt, Action::none},
      {"Ctrl+Shift+P", 'P', kControlShift, Action::none},
      {"Alt+P", 'p', kAlt, Action::none},
      {"Ctrl+G", 'g', kControl, Action::none},
      {"Escape", kEscape, kNone, Action::none},
      {"Back key of a multimedia keyboard", 0x1008ff26, kNone, Action::none},
      {"Reload key of a multimedia keyboard", 0x1008ff73, kNone, Action::none},
      // Zoom hotkeys are off.
      {"Ctrl+plus", '+', kControlShift, Action::none},
      {"Ctrl+equal", '=', kControl, Action::none},
      {"Ctrl+minus", '-', kControl, Action::none},
      {"Ctrl+0", '0', kControl, Action::none},
      {"Ctrl+keypad plus", 0xffab, kControl, Action::none},
      {"Ctrl+keypad minus", 0xffad, kControl, Action::none},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on after a mismatch, so one run shows every wrong row. The name is
    // streamed because the values alone would not tell which row failed.
    EXPECT_EQ(window_key_action(c.keysym, c.held), c.expected) << c.name;
  }
}

// Shift may be held, since it is part of typing a capital, but Control, Alt or Super makes the
// same letter a non-text key. Space counts as text, and so does a character beyond ASCII such as
// 0xE4, while the control characters 0x0d and 0x7f do not.
TEST(WindowKeys, OnlyACharacterTypedAsTextReplacesTheFindBarsKeptText) {
  const struct {
    // The character the key produces, not its keysym: Enter is 0x0d here but 0xff0d as a keysym.
    std::uint32_t character;
    KeyModifiers held;
    bool replaces;
  } cases[] = {
      {'a', {}, true},           {'A', {.shift = true}, true}, {0xE4, {}, true},  // ä
      {' ', {}, true},           {0, {}, false},  // an arrow, Home, F3: no character
      {'\r', {}, false},         {0x7f, {}, false},            {'a', {.control = true}, false},
      {'a', {.alt = true}, false}, {'a', {.super = true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replaces_kept_find_text(c.character, c.held), c.replaces) << c.character;
  }
}

// Shift only reverses the direction, and both Enter keys behave alike. With Control, Alt or Super
// the entry claims nothing.
TEST(WindowKeys, EnterInTheFindEntryGoesToTheNextOrPreviousMatch) {
  struct EntryCase {
    const char* name;
    std::uint32_t keysym;
    KeyModifiers held;
    FindEntryKeyAction expected;
  };
  const EntryCase cases[] = {
      {"Enter", kReturn, kNone, FindEntryKeyAction::next},
      {"keypad Enter", kKeypadEnter, kNone, FindEntryKeyAction::next},
      {"Shift+Enter", kReturn, kShift, FindEntryKeyAction::previous},
      {"Shift+keypad Enter", kKeypadEnter, kShift, FindEntryKeyAction::previous},
      {"Ctrl+Enter", kReturn, kControl, FindEntryKeyAction::none},
      {"Alt+Enter", kReturn, kAlt, FindEntryKeyAction::none},
      {"Super+Enter", kReturn, kSuper, FindEntryKeyAction::none},
      {"a letter", 'a', kNone, FindEntryKeyAction::none},
      // Escape closes the bar through the search entry's own "stop-search".
      {"Escape", kEscape, kNone, FindEntryKeyAction::none},
      // F3 is the window's key, and reaches it from the entry too.
      {"F3", kF3, kNone, FindEntryKeyAction::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_entry_key_action(c.keysym, c.held), c.expected) << c.name;
  }
}

// The arguments are the current index, the number of panes and whether to go backwards. An index
// equal to the count means that no pane has the focus.
TEST(WindowKeys, PanesFollowEachOtherAndWrapAround) {
  // The page (0), the find bar (1), the notice (2).
  EXPECT_EQ(next_pane(0, 3, false), 1u);
  EXPECT_EQ(next_pane(2, 3, false), 0u);
  // Going back from the first pane must land on the last index, 2, and not below zero.
  EXPECT_EQ(next_pane(0, 3, true), 2u);
  EXPECT_EQ(next_pane(1, 3, true), 0u);
  // Only the page: it stays where it is.
  EXPECT_EQ(next_pane(0, 1, false), 0u);
  // The focus in none of them (the window itself, a gone widget).
  EXPECT_EQ(next_pane(3, 3, false), 0u);
  // From "none", forward gives the first pane and backwards the last. A bare (current + 1) % count
  // would get the forward case wrong, as (3 + 1) % 3 is 1 and not 0.
  EXPECT_EQ(next_pane(3, 3, true), 2u);
  // With no panes the answer is still 0, so a remainder by the count cannot be taken unguarded.
  // The result is not a usable index in this case.
  EXPECT_EQ(next_pane(0, 0, false), 0u);
}

// Hidden panes are skipped, so the step after a pane depends on what is shown. Forward from the
// page is the find bar when both bars are shown, but the notice when only the notice is.
TEST(WindowKeys, PanesComeInTheOrderPageFindBarNoticeOfThoseShown) {
  constexpr auto kPage = Pane::page, kFind = Pane::find_bar, kNotice = Pane::notice;
  const struct {
    // Empty when the focus is in none of the panes.
    std::optional<Pane> current;
    // The rows fill these by position, so the three flags in each row read find bar, notice,
    // backwards.
    bool find_bar_open, notice_shown, backwards;
    Pane expected;
  } cases[] = {
      // The page alone: the keyboard stays on it, or comes back to it.
      {kPage, false, false, false, kPage},
      {kPage, false, false, true, kPage},
      {std::nullopt, false, false, true, kPage},
      // One bar shown: the page and that bar in turn.
      {kPage, true, false, false, kFind},
      {kFind, true, false, false, kPage},
      {kPage, false, true, false, kNotice},
      {kNotice, false, true, true, kPage},
      // Both: the find bar before the notice, going round either way.
      {kPage, true, true, false, kFind},
      {kFind, true, true, false, kNotice},
      {kNotice, true, true, false, kPage},
      {kPage, true, true, true, kNotice},
      {kNotice, true, true, true, kFind},
      {kFind, true, true, true, kPage},
      // The focus in none of them: the first going forward, the last going back.
      {std::nullopt, true, true, false, kPage},
      {std::nullopt, true, true, true, kNotice},
      {std::nullopt, true, false, true, kFind},
  };
  for (const auto& c : cases) {
    // The label prints the pane as a number, with -1 for no pane.
    EXPECT_EQ(pane_after(c.current, c.find_bar_open, c.notice_shown, c.backwards), c.expected)
        << "from " << (c.current ? static_cast<int>(*c.current) : -1) << ", find bar " << c.find_bar_open << ", notice "
        << c.notice_shown << (c.backwards ? ", backwards" : "");
  }
}

// Only Escape with no modifier closes the bar. The window key table and the find entry both answer
// none for Escape, so this function is the one that decides it.
TEST(WindowKeys, EscapeOnAnyControlClosesTheFindBar) {
  EXPECT_TRUE(closes_find_bar(kEscape, kNone));
  EXPECT_FALSE(closes_find_bar(kEscape, kShift));
  EXPECT_FALSE(closes_find_bar(kEscape, kControl));
  EXPECT_FALSE(closes_find_bar(kReturn, kNone));
  EXPECT_FALSE(closes_find_bar('a', kNone));
}

// Zero and one have wordings of their own.
TEST(WindowKeys, MatchCountText) {
  EXPECT_EQ(find_match_text(0), "No matches");
  EXPECT_EQ(find_match_text(1), "1 match");
  EXPECT_EQ(find_match_text(2), "2 matches");
  // The limit itself is still an exact count; the wording changes only one above it.
  EXPECT_EQ(find_match_text(kFindMatchLimit), "1000 matches");
  EXPECT_EQ(find_match_text(kFindMatchLimit + 1), "More than 1000 matches");
  // What the engine reports when a page has more matches than it was asked to count.
  EXPECT_EQ(find_match_text(UINT_MAX), "More than 1000 matches");
}

// The page-side script's report goes through the same table as a key of the window.
TEST(WindowKeys, KeysThePageLeftAloneReadAsTheWindowsKeys) {
  struct PageCase {
    const char* message;
    Action expected;
  };
  // The script's meta is the super modifier here, so F5 with meta gives none, just as Super+F5
  // does. The last row shows that being readable and having an action are separate: "g" is read as
  // a key, and only the table then turns it down.
  const PageCase cases[] = {
      {R"({"key":"F5","control":false,"shift":false,"alt":false,"meta":false})", Action::reload},
      {R"({"key":"r","control":true,"shift":false,"alt":false,"meta":false})", Action::reload},
      {R"({"key":"R","control":true,"shift":true,"alt":false,"meta":false})", Action::reload_bypassing_cache},
      {R"({"key":"F5","control":false,"shift":true,"alt":false,"meta":false})", Action::reload_bypassing_cache},
      {R"({"key":"F6","control":false,"shift":false,"alt":false,"meta":false})", Action::focus_next_pane},
      {R"({"key":"ArrowLeft","control":false,"shift":false,"alt":true,"meta":false})", Action::go_back},
      {R"({"key":"ArrowRight","control":false,"shift":false,"alt":true,"meta":false})", Action::go_forward},
      {R"({"key":"f","control":true,"shift":false,"alt":false,"meta":false})", Action::open_find},
      {R"({"key":"F3","control":false,"shift":true,"alt":false,"meta":false})", Action::find_previous},
      {R"({"key":"p","control":true,"shift":false,"alt":false,"meta":false})", Action::print},
      {R"({"key":"F5","control":false,"shift":false,"alt":false,"meta":true})", Action::none},
      {R"({"key":"ArrowLeft","control":false,"shift":false,"alt":false,"meta":false})", Action::none},
      {R"({"key":"g","control":true,"shift":false,"alt":false,"meta":false})", Action::none},
  };
  for (const auto& c : cases) {
    const auto key = read_page_key(c.message);
    // ASSERT ends the test here, because the next line dereferences the optional and that is
    // undefined when it is empty.
    ASSERT_TRUE(key.has_value()) << c.message;
    EXPECT_EQ(window_key_action(key->keysym, key->held), c.expected) << c.message;
  }
}

// The page-side script reports the named keys it is filled in with, and each of them reads as a
// key here: the two sides cannot disagree about a name.
TEST(WindowKeys, TheKeyScriptReportsExactlyTheNamedKeysThatAreRead) {
  const std::string script = render_window_key_script();
  // No placeholder of the template may be left in the rendered script.
  EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
  EXPECT_NE(script.find("messageHandlers[\"quendalWindowKey\"]"), std::string::npos);
  // The list is found by this exact text, so rewording the declaration in the script means
  // changing the marker too.
  const std::string marker = "const NAMED = new Set(";
  const auto at = script.find(marker);
  // Without a match the position would be npos, and the arithmetic below would cut out the wrong
  // text.
  ASSERT_NE(at, std::string::npos);
  const auto end = script.find(");", at);
  // What stands between the brackets has to be valid JSON as well as JavaScript, so the names need
  // double quotes. The text ends at the first ");" after the marker.
  const auto names = nlohmann::json::parse(script.substr(at + marker.size(), end - at - marker.size()));
  ASSERT_TRUE(names.is_array());
  // JSON arrays compare element by element, so the order of the names matters as well as the set.
  EXPECT_EQ(names, nlohmann::json({"F3", "F5", "F6", "ArrowLeft", "ArrowRight"}));
  for (const auto& name : names) {
    // Each element is a pair starting with a string, which makes the library build an object and
    // not an array.
    const auto message = nlohmann::json{{"key", name}, {"control", false}, {"shift", false}, {"alt", false}, {"meta", false}};
    EXPECT_TRUE(read_page_key(message.dump())) << name;
  }
}

// A report is taken whole or not at all. When "control" is missing or is not a boolean, the result
// is empty; reading it as false would turn the F5 rows into a plain reload.
TEST(WindowKeys, MalformedOrForeignPageKeysReadAsNothing) {
  for (const char* message : {
           "", "not json", "[]", "\"F5\"", R"({"control":false,"shift":false,"alt":false,"meta":false})",
           R"({"key":5,"control":false,"shift":false,"alt":false,"meta":false})",
           R"({"key":"F5","control":"yes","shift":false,"alt":false,"meta":false})",
           R"({"key":"F5","shift":false,"alt":false,"meta":false})",
           // Keys outside the table have no keysym here, whatever their modifiers.
           R"({"key":"Enter","control":true,"shift":false,"alt":false,"meta":false})",
           R"({"key":"\u0440","control":true,"shift":false,"alt":false,"meta":false})",
           R"({"key":"+","control":true,"shift":false,"alt":false,"meta":false})",
           R"({"key":"rr","control":true,"shift":false,"alt":false,"meta":false})",
       }) {
    // Bad input has to come back as an empty optional: a parse exception escaping from the call
    // would fail the test too.
    EXPECT_FALSE(read_page_key(message).has_value()) << message;
  }
}

}  // namespace
}  // namespace quendal::shell
