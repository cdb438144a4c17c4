/*
 * Runs parse_accelerator over a table of spellings with the exact gtk_text each must give, and a
 * table of malformed ones with the exact error each must give.
 */
#include "shell/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quendal::shell {
namespace {

// Modifiers come out in a fixed order, however they are typed: "Shift+Ctrl+Enter" gives
// "<Control><Shift>Return". CmdOrCtrl becomes Control, while plain Cmd becomes Super.
TEST(Accelerator, ParsesTheUsualSpellingsIntoGtkAccelerators) {
  const struct {
    const char* text;
    const char* gtk;
  } cases[] = {
      {"Ctrl+Shift+S", "<Control><Shift>s"},
      {"CmdOrCtrl+S", "<Control>s"},
      {"CommandOrControl+Q", "<Control>q"},
      {"ctrl+alt+delete", "<Control><Alt>Delete"},
      {"Alt+F4", "<Alt>F4"},
      {"F11", "F11"},
      {"Super+Space", "<Super>space"},
      {"Cmd+KeyK", "<Super>k"},
      {"Shift+Digit1", "<Shift>1"},
      {"Ctrl+Plus", "<Control>plus"},
      {"Ctrl++", "<Control>plus"},
      {"Ctrl+-", "<Control>minus"},
      {"Ctrl + PageDown", "<Control>Page_Down"},
      {"Option+Up", "<Alt>Up"},
      {"Shift+Ctrl+Enter", "<Control><Shift>Return"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->gtk_text(), c.gtk) << c.text;
  }
}

// A closing `+` is the plus key only where a key is still due: "Ctrl++" parses above, but
// "Ctrl+S+" already has its key and "Ctrl++S" has an empty part.
TEST(Accelerator, RefusesWhatIsNotOneKeyAfterModifiers) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "no key"},
      {"Ctrl+", "no key"},
      {"Ctrl+Shift", "no key"},
      {"Ctrl+S+T", "only the last part may be a key"},
      {"Hyper+S", "unknown modifier `Hyper`"},
      {"Ctrl+Banana", "unknown key `Banana`"},
      {"Ctrl+F25", "unknown key `F25`"},
      {"+S", "empty part"},
      {"Ctrl+S+", "nothing after the last `+`"},
      {"Ctrl+S +", "nothing after the last `+`"},
      {"Ctrl+Page Down", "a part has a space inside"},
      {"Ct rl+S", "a part has a space inside"},
      {"Ctrl++S", "empty part"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    // The message quotes the input as typed, spaces included.
    EXPECT_EQ(parsed.error(), "invalid accelerator `" + std::string(c.text) + "`: " + c.reason);
  }
}

}  // namespace
}  // namespace quendal::shell
