// Spelling in the real engine: text fields are checked in the user's languages with the system's
// dictionaries (the test tier installs the English one), and the engine's context menu offers
// the checker's suggestions for a word it marks.

#include <algorithm>
#include <vector>

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

TEST_F(EngineTest, AMisspeltWordGetsTheCheckersSuggestionsInTheContextMenu) {
  WebKitWebContext* context = webkit_web_view_get_context(view());
  // The context takes its languages once the first page is on its way.
  ASSERT_TRUE(pump_until([&] { return webkit_web_context_get_spell_checking_enabled(context) != FALSE; }));
  const gchar* const* languages = webkit_web_context_get_spell_checking_languages(context);
  ASSERT_TRUE(languages && languages[0]);
  EXPECT_STREQ(languages[0], "en_US");  // the test's locale is C: English

  load_html("<!doctype html><div id=field contenteditable spellcheck=true style='font-size:32px'>"
            "The recieved invoice</div>",
            kRemoteBase);
  const auto box = run_async(
      "const field = document.getElementById('field'); field.focus();"
      "const range = document.createRange(); const text = field.firstChild;"
      "range.setStart(text, 4); range.setEnd(text, 12); const r = range.getBoundingClientRect();"
      "return [r.left + r.width / 2, r.top + r.height / 2];");
  ASSERT_TRUE(box.is_array()) << box;

  std::vector<WebKitContextMenuAction> actions;
  bool shown = false;
  struct Seen {
    std::vector<WebKitContextMenuAction>* actions;
    bool* shown;
  } seen{&actions, &shown};
  const auto handler = g_signal_connect(
      view(), "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) -> gboolean {
        auto* state = static_cast<Seen*>(data);
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
          state->actions->push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
        }
        *state->shown = true;
        return TRUE;  // the menu itself is not shown
      }),
      &seen);
  // A right click on the word, with the real pointer, until the checker has marked it (it checks
  // the field as it takes the focus, on its own time).
  const auto has_guess = [&] {
    return std::find(actions.begin(), actions.end(), WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) != actions.end();
  };
  for (int attempt = 0; attempt < 10 && !has_guess(); ++attempt) {
    actions.clear();
    shown = false;
    real_pointer_move(GTK_WIDGET(view()), static_cast<int>(box[0].get<double>()), static_cast<int>(box[1].get<double>()));
    real_pointer_button(3, true);
    real_pointer_button(3, false);
    ASSERT_TRUE(pump_until([&] { return shown; }, 10s)) << "no context menu";
  }
  g_signal_handler_disconnect(view(), handler);
  EXPECT_TRUE(has_guess()) << "no suggestion among " << actions.size() << " items";
  EXPECT_NE(std::find(actions.begin(), actions.end(), WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING), actions.end());
}

}  // namespace
}  // namespace quendal::engine_tests
