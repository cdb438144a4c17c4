// The back and forward mouse buttons (8 and 9) reach the page as synthetic DOM events and move
// through history unless the page cancels the "mouseup".

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

class MouseButtonsTest : public EngineTest {
 protected:
  void press_and_release(guint button) { pointer_click(view(), 20, 20, button); }

  void load_two_pages() {
    load_uri("quendal://localhost/index.html");
    load_uri("quendal://localhost/second");
  }

  static constexpr const char* kRecorder =
      "window.seen = []; for (const type of ['mousedown', 'mouseup'])"
      " window.addEventListener(type, (e) => window.seen.push([type, e.button]));";
};

TEST_F(MouseButtonsTest, BackButtonGoesBackAndForwardButtonGoesForward) {
  load_two_pages();
  run_async(kRecorder);
  const auto second = current_uri();
  press_and_release(8);
  ASSERT_TRUE(pump_until([&] { return current_uri() == "quendal://localhost/index.html"; }, std::chrono::seconds(5)))
      << current_uri();
  EXPECT_NE(second, current_uri());
  // A local page that comes back from the page cache is loaded again; the next button waits for
  // that document, as a user's would.
  ASSERT_TRUE(pump_until([&] {
    return !webkit_web_view_is_loading(view()) &&
           run_async("return performance.getEntriesByType('navigation')[0]?.type ?? null;") == "reload";
  }, std::chrono::seconds(10)));
  // Forward comes back with button 4.
  press_and_release(9);
  EXPECT_TRUE(pump_until([&] { return current_uri() == second; }, std::chrono::seconds(5))) << current_uri();
}

TEST_F(MouseButtonsTest, ACancelledMouseupKeepsHistoryWhereItIs) {
  load_two_pages();
  run_async(std::string(kRecorder) + " window.addEventListener('mouseup', (e) => e.preventDefault());");
  press_and_release(8);
  ASSERT_TRUE(pump_until([&] { return run_async("return window.seen.length;") == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(run_async("return window.seen;"), json::parse(R"([["mousedown",3],["mouseup",3]])"));
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(current_uri(), "quendal://localhost/second");
}

// A double click as the display server reports it: GTK adds a double press after the second
// plain press. The page sees one mousedown per press, with the click count of that press.
TEST_F(MouseButtonsTest, DoubleClickCarriesTheClickCountOnItsSecondPressAndRelease) {
  load_two_pages();
  run_async(
      "window.seen = []; for (const type of ['mousedown', 'mouseup'])"
      " window.addEventListener(type, (e) => { window.seen.push([type, e.button, e.detail]);"
      " if (type === 'mouseup') e.preventDefault(); });");
  GtkWidget* widget = GTK_WIDGET(view());
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  const struct {
    GdkEventType type;
    guint32 time;
  } sequence[] = {{GDK_BUTTON_PRESS, 100000},   {GDK_BUTTON_RELEASE, 100050}, {GDK_BUTTON_PRESS, 100200},
                  {GDK_2BUTTON_PRESS, 100200}, {GDK_BUTTON_RELEASE, 100250}};
  for (const auto& step : sequence) {
    GdkEvent* event = gdk_event_new(step.type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.send_event = TRUE;
    event->button.time = step.time;
    event->button.x = 20;
    event->button.y = 20;
    event->button.button = 8;
    gdk_event_set_device(event, pointer);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
  ASSERT_TRUE(pump_until([&] { return run_async("return window.seen.length;") == 4; }, std::chrono::seconds(5)));
  pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(run_async("return window.seen;"),
            json::parse(R"([["mousedown",3,1],["mouseup",3,1],["mousedown",3,2],["mouseup",3,2]])"));
  EXPECT_EQ(current_uri(), "quendal://localhost/second");
}

}  // namespace
}  // namespace quendal::engine_tests
