// The window's find bar over the engine's find controller: the match count the engine reports,
// the match it selects, stepping both ways with wrap-around, and closing back to the page.

#include <string>

#include "engine_fixture.hpp"
#include "gtk/window_keys.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

class FindBarTest : public EngineTest {
 protected:
  gtk::FindBar& bar() {
    auto* keys = gtk::window_keys_of(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view()))));
    EXPECT_NE(keys, nullptr);
    return keys->find_bar();
  }

  // Waits for the count the bar shows; returns whether it came.
  bool shows(const std::string& text) { return pump_until([&] { return bar().match_text() == text; }, 10s); }

  // The id of the element holding the selected match, once it is `id`.
  bool selects(const std::string& id) {
    return pump_until([&] { return run_async("return getSelection().anchorNode?.parentElement?.id ?? null;") == id; },
                      10s);
  }
};

TEST_F(FindBarTest, CountsSelectsAndStepsThroughTheMatchesBothWays) {
  load_html("<p><span id=a>apple</span> banana <span id=b>Apple</span> cherry <span id=c>APPLE</span></p>",
            kRemoteBase);
  bar().open();
  ASSERT_TRUE(bar().is_open());
  bar().set_query("apple");
  ASSERT_TRUE(shows("3 matches")) << bar().match_text();
  EXPECT_TRUE(selects("a"));
  bar().next();
  EXPECT_TRUE(selects("b"));
  bar().next();
  EXPECT_TRUE(selects("c"));
  bar().next();  // wraps around
  EXPECT_TRUE(selects("a"));
  bar().previous();
  EXPECT_TRUE(selects("c"));

  bar().set_query("durian");
  EXPECT_TRUE(shows("No matches")) << bar().match_text();
  bar().set_query("");
  EXPECT_TRUE(shows("")) << bar().match_text();

  bar().set_query("banana");
  ASSERT_TRUE(shows("1 match")) << bar().match_text();
  bar().close();
  EXPECT_FALSE(bar().is_open());
  EXPECT_TRUE(gtk_widget_is_focus(GTK_WIDGET(view())));
  EXPECT_EQ(bar().match_text(), "");
  // Opening again searches again for the text the bar kept.
  bar().open();
  EXPECT_EQ(bar().query(), "banana");
  EXPECT_TRUE(shows("1 match")) << bar().match_text();
}

TEST_F(FindBarTest, CountsUpToTheLimitAndShowsMoreAsMore) {
  std::string words;
  for (unsigned i = 0; i < shell::kFindMatchLimit; ++i) words += "kiwi fig ";
  load_html("<p>" + words + "fig</p>", kRemoteBase);
  bar().open();
  bar().set_query("kiwi");
  EXPECT_TRUE(shows("1000 matches")) << bar().match_text();
  bar().set_query("fig");
  EXPECT_TRUE(shows("More than 1000 matches")) << bar().match_text();
}

}  // namespace
}  // namespace quendal::engine_tests
