// The window's keys where no ERP page is shown: after the refused first load of the fixture, F5
// still reloads.

#include <gdk/gdk.h>

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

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
  press_key(gtk_widget_get_toplevel(GTK_WIDGET(view())), GDK_KEY_F5);
  EXPECT_TRUE(pump_until([&] { return started > 0; }, 10s));
  g_signal_handler_disconnect(view(), handler);
  EXPECT_EQ(current_uri(), before);
}

}  // namespace
}  // namespace quendal::engine_tests
