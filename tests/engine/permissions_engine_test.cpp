// The compiled-in authority deciding real calls: the remote ERP page may call nothing, the local
// starter page exactly the granted commands.

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

class PermissionsEngineTest : public EngineTest {
 protected:
  json call(const std::string& command, const std::string& args = "{}") {
    return run_async("return await window.__BRIDGE_INTERNALS__.invoke('" + command + "', " + args + ");");
  }
};

TEST_F(PermissionsEngineTest, TheRemoteErpPageIsRefusedEveryCommand) {
  load_html("<html><body>ERP</body></html>", kRemoteBase);
  const struct {
    const char* command;
    const char* args;
  } cases[] = {
      {"greet", "{name: 'Ada'}"},
      {"plugin:opener|open_url", "{url: 'https://example.com/'}"},
      {"plugin:event|listen", "{event: 'bridge://resize', target: {kind: 'Any'}, handler: 1}"},
      {"plugin:window|title", "{}"},
      {"plugin:image|new", "{rgba: [0, 0, 0, 0], width: 1, height: 1}"},
      {"plugin:menu|create_default", "{}"},
      {"plugin:path|resolve_directory", "{directory: 21}"},
      {"plugin:window|available_monitors", "{}"},
      {"plugin:resources|close", "{rid: 1}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args), (json{{"rejected", std::string("Command ") + c.command + " not allowed by ACL"}}))
        << c.command;
  }
}

TEST_F(PermissionsEngineTest, TheLocalStarterPageGetsExactlyTheGrantedCommands) {
  load_uri("quendal://localhost/index.html");
  EXPECT_EQ(call("greet", "{name: 'Ada'}"), "Hello, Ada! You've been greeted from C++!");
  EXPECT_EQ(call("plugin:window|title"), "Quendal ERP");
  EXPECT_EQ(call("plugin:window|close"), (json{{"rejected", "Command plugin:window|close not allowed by ACL"}}));
  EXPECT_EQ(call("plugin:opener|open_path", "{path: '/etc/hostname'}"),
            (json{{"rejected", "Command plugin:opener|open_path not allowed by ACL"}}));
  EXPECT_EQ(call("plugin:tray|new"), (json{{"rejected", "plugin tray not found"}}));
  EXPECT_EQ(call("plugin:window"), (json{{"rejected", "Command plugin:window not allowed by ACL"}}));
}

TEST_F(PermissionsEngineTest, TheChannelFetchCommandGoesAheadFromTheRemotePage) {
  load_html("<html><body>ERP</body></html>", kRemoteBase);
  // Nothing is parked under this id, so the fetch runs and answers that there is no data.
  EXPECT_EQ(call("plugin:__BRIDGE_CHANNEL__|fetch", "null, {headers: {'Bridge-Channel-Id': '4000000000'}}"),
            (json{{"rejected", "data not found"}}));
}

// A page listening for the close request holds the window open; closing it then is the page's
// decision.
TEST_F(PermissionsEngineTest, ALocalListenerHoldsTheCloseRequest) {
  load_uri("quendal://localhost/index.html");
  const auto listening = run_async(
      "window.closeRequests = 0;"
      "await window.__BRIDGE__.event.listen('bridge://close-requested', () => { window.closeRequests += 1; },"
      " {target: {kind: 'Window', label: 'main'}}); return true;");
  ASSERT_EQ(listening, true);
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view()));
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_TRUE(pump_until([&] { return run_async("return window.closeRequests;") == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(application().window_labels(), std::vector<std::string>{"main"});
}

// A page of a scheme that a plugin serves is a local page: it gets the local grants, which the
// remote page does not.
TEST_F(PermissionsEngineTest, APluginSchemePageIsALocalPage) {
  load_uri("quendaltest://page/index.html");
  ASSERT_EQ(current_uri(), "quendaltest://page/index.html");
  EXPECT_EQ(call("plugin:window|title"), "Quendal ERP");
  load_html("<html><body>ERP</body></html>", kRemoteBase);
  EXPECT_EQ(call("plugin:window|title"), (json{{"rejected", "Command plugin:window|title not allowed by ACL"}}));
}

// The window manager maximising the window (a window-state event, as the display server reports
// it) reaches a listening page as a resize with the window's size.
TEST_F(PermissionsEngineTest, AWindowStateChangeReachesTheListeningPage) {
  load_uri("quendal://localhost/index.html");
  const auto listening = run_async(
      "window.resizes = [];"
      "await window.__BRIDGE__.event.listen('bridge://resize', (e) => { window.resizes.push(e.payload); },"
      " {target: {kind: 'Window', label: 'main'}}); return true;");
  ASSERT_EQ(listening, true);
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view()));
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  GdkEvent* event = gdk_event_new(GDK_WINDOW_STATE);
  event->window_state.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->window_state.changed_mask = GDK_WINDOW_STATE_MAXIMIZED;
  event->window_state.new_window_state = GDK_WINDOW_STATE_MAXIMIZED;
  gtk_main_do_event(event);
  gdk_event_free(event);
  ASSERT_TRUE(pump_until([&] { return run_async("return window.resizes.length;") == 1; }, std::chrono::seconds(5)));
  const int scale = gtk_widget_get_scale_factor(window);
  EXPECT_EQ(run_async("return window.resizes[0];"), (json{{"width", width * scale}, {"height", height * scale}}));
}

}  // namespace
}  // namespace quendal::engine_tests
