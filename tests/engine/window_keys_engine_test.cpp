// The window's keys where no ERP page is shown: after the refused first load of the fixture, F5
// still reloads.

#include <gdk/gdk.h>

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

// A key press and release as the display server delivers them to the view's window.
void press_key(WebKitWebView* view, guint keyval, guint state = 0) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GdkDisplay* display = gtk_widget_get_display(toplevel);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count));
  const guint16 keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops this reference.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.hardware_keycode = keycode;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
    pump_for(20ms);
  }
}

class WindowKeysEngineTest : public EngineTest {};

// A page that loaded: no retry of a failed load is pending, so the only load that can start is
// the one F5 asks for.
TEST_F(WindowKeysEngineTest, F5ReloadsThePage) {
  load_uri("quendal://localhost/index.html");
  gtk_widget_grab_focus(GTK_WIDGET(view()));
  const std::string before = current_uri();
  int started = 0;
  const auto handler = g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                          if (e == WEBKIT_LOAD_STARTED) ++*static_cast<int*>(d);
                                        }),
                                        &started);
  press_key(view(), GDK_KEY_F5);
  EXPECT_TRUE(pump_until([&] { return started > 0; }, 10s));
  g_signal_handler_disconnect(view(), handler);
  EXPECT_EQ(current_uri(), before);
}

}  // namespace
}  // namespace quendal::engine_tests
