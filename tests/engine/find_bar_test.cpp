// The window's find bar over the engine's find controller: the match count the engine reports,
// the match it selects, stepping both ways with wrap-around, and closing back to the page.

#include <memory>
#include <string>

#include "engine_fixture.hpp"
#include "gtk/window_keys.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

class FindBarTest : public EngineTest {
 protected:
  gtk::FindBar& bar() {
    auto* keys = application().windows().keys("main");
    EXPECT_NE(keys, nullptr);
    return keys->find_bar();
  }

  // Whether the revealer inside `bar` has finished showing its child.
  static bool fully_revealed(GtkWidget* widget) {
    if (GTK_IS_REVEALER(widget)) return gtk_revealer_get_child_revealed(GTK_REVEALER(widget));
    if (!GTK_IS_CONTAINER(widget)) return false;
    bool revealed = false;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !revealed; child = child->next) revealed = fully_revealed(GTK_WIDGET(child->data));
    g_list_free(children);
    return revealed;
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

// As in a browser: the text the bar kept comes back selected, so that typing replaces it, even
// on a desktop whose entries keep their text unselected when they take the focus.
TEST_F(FindBarTest, OpeningAgainSelectsTheKeptTextSoThatTypingReplacesIt) {
  load_html("<p>banana cherry</p>", kRemoteBase);
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view()));
  GtkSettings* settings = gtk_widget_get_settings(window);
  g_object_set(settings, "gtk-entry-select-on-focus", FALSE, nullptr);
  const std::unique_ptr<GtkSettings, void (*)(GtkSettings*)> restore(
      settings, [](GtkSettings* s) { g_object_set(s, "gtk-entry-select-on-focus", TRUE, nullptr); });
  gtk_window_present(GTK_WINDOW(window));
  bar().open();
  bar().set_query("banana");
  ASSERT_TRUE(shows("1 match")) << bar().match_text();
  bar().close();
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "opened while open" : "opened again");
    bar().open();
    if (twice) bar().open();
    ASSERT_TRUE(pump_until([&] { return bar().query() == "banana"; }));
    // The bar slides in: the keys come once it is in place, as a user's would.
    ASSERT_TRUE(pump_until([&] { return fully_revealed(bar().widget()); }));
    press_key(window, GDK_KEY_c);
    press_key(window, GDK_KEY_h);
    EXPECT_TRUE(pump_until([&] { return bar().query() == "ch"; })) << bar().query();
    bar().set_query("banana");
  }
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
