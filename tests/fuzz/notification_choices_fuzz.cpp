// The notification answers file and a page's notification text. The input is the file's bytes,
// and its first line is also a page's notification title, the rest its body.
// Asserted: every origin read is one that may be stored, at most the table's size; the text
// written for what was read reads back the same; "block" read for an origin is never turned into
// "allow"; the text sent to the desktop is valid UTF-8 within its lengths and holds no markup of
// the page's. Any breach aborts.
#include <glib.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "shell/site_permissions.hpp"

namespace {

using namespace quendal;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "notification_choices: %s\n", what);
  std::abort();
}

// Whether `text` has the line "block <origin>" (ended by "\n", "\r\n" or the end).
bool blocks(std::string_view text, const std::string& origin) {
  for (std::string_view rest = text; !rest.empty();) {
    auto line = fuzz::take_line(rest);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == "block " + origin) return true;
  }
  return false;
}

void check_choices(std::string_view input) {
  const auto choices = shell::read_notification_choices(input);
  require(choices.all().size() <= shell::NotificationChoices::kMaxOrigins, "more origins than the table holds");
  for (const auto& [origin, choice] : choices.all()) {
    require(shell::storable_origin(origin), "an origin read is not one that may be stored");
    if (choice == shell::NotificationChoice::allow) {
      require(!blocks(input, origin), "a blocked origin was read as allowed");
    }
  }
  const auto text = shell::notification_choices_text(choices);
  require(shell::read_notification_choices(text) == choices, "the written answers read back otherwise");
  require(text.size() <= shell::kMaxNotificationChoicesFile, "the written answers are larger than a file is read");
}

std::size_t characters_of(const std::string& text) { return g_utf8_strlen(text.c_str(), -1); }

void check_notification(std::string_view input) {
  const auto title = fuzz::take_line(input);
  const auto shown = shell::desktop_notification("Quendal ERP", "com.quendal.erp", title, input);
  for (const auto* text : {&shown.summary, &shown.body}) {
    require(g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr), "not valid UTF-8");
  }
  require(characters_of(shown.summary) <= shell::kMaxNotificationSummary, "the summary is too long");
  require(shown.body.find_first_of("<>") == std::string::npos, "the body holds markup");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::as_text(data, size);
  check_choices(input);
  check_notification(input);
  return 0;
}
