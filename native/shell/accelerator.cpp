#include "shell/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace quendal::shell {
namespace {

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

}  // namespace

namespace menu_errors {
std::string invalid_accelerator(std::string_view text, std::string_view reason) {
  return "invalid accelerator `" + std::string(text) + "`: " + std::string(reason);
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
  // Parts are joined by "+", with spaces allowed around them but not inside one. A "+" part
  // names the plus key itself, and only as the last part ("+", "Ctrl++").
  const auto only_spaces_after = [&](std::size_t i) { return text.find_first_not_of(' ', i + 1) == std::string_view::npos; };
  std::vector<std::string> tokens;
  std::string current;
  bool space_after_part = false;
  bool ends_with_separator = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      space_after_part = !current.empty();
    } else if (c == '+' && current.empty()) {
      if (!only_spaces_after(i)) return Failure{menu_errors::invalid_accelerator(text, "empty part")};
      current = "+";
    } else if (c == '+') {
      tokens.push_back(current);
      current.clear();
      space_after_part = false;
      ends_with_separator = only_spaces_after(i);
    } else if (space_after_part) {
      return Failure{menu_errors::invalid_accelerator(text, "a part has a space inside")};
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(current);
  if (tokens.empty()) return Failure{menu_errors::invalid_accelerator(text, "no key")};
  if (ends_with_separator && !modifier_named(tokens.back())) {
    return Failure{menu_errors::invalid_accelerator(text, "nothing after the last `+`")};
  }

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

}  // namespace quendal::shell
