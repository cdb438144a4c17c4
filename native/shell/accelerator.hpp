#pragma once
// The accelerator syntax of menu items ("Ctrl+Shift+S") and its GTK form ("<Control><Shift>s").

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quendal::shell {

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

namespace menu_errors {
std::string invalid_accelerator(std::string_view text, std::string_view reason);
}  // namespace menu_errors

}  // namespace quendal::shell
