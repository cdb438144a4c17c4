// The starter page in the main web view: its form greets through the bridge, its answer is
// plain text, and under a deeper path it still works while its stylesheet is refused.

#include <gtk/gtk.h>

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

constexpr const char* kStarterPage = "quendal://localhost/index.html";

std::string greeting_for(const std::string& name) { return "Hello, " + name + "! You've been greeted from C++!"; }

// Script text: waits until #greet-msg holds `expected` (or 10 s pass) and returns what the page
// then shows, with the number of element children and whether the page was reloaded since
// `window.__untouched` was set.
std::string wait_for_answer_script(const std::string& expected) {
  return "const msg = document.querySelector('#greet-msg');"
         "const expected = " + json(expected).dump() + ";"
         "for (let waited = 0; msg.textContent !== expected && waited < 10000; waited += 20)"
         "  await new Promise((resolve) => setTimeout(resolve, 20));"
         "return {text: msg.textContent, children: msg.childElementCount, reloaded: window.__untouched !== true};";
}

// Delivers a press and a release of `keyval` to `widget` as the display would, through GTK's
// own event path (WebKit offers no input synthesis of its own).
void send_key(GtkWidget* widget, guint keyval) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint key_count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &key_count);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = key_count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    event->key.group = key_count > 0 ? static_cast<guint8>(keys[0].group) : 0;
    gdk_event_set_device(event, keyboard);
    gtk_widget_event(widget, event);
    gdk_event_free(event);  // also releases the window reference
  }
  g_free(keys);
}

class StarterPageTest : public EngineTest {
 protected:
  // Navigates the main web view to `url` and marks the loaded document, so that a later reload
  // (a form submission the page failed to cancel) shows.
  void open_page(const std::string& url) {
    load_uri(url);
    // The engine's load-finished can come while the document is still "interactive" (about one
    // load in fifteen here), before the page's own load event; the tests start after that event.
    ASSERT_EQ(run_async("if (document.readyState !== 'complete')"
                        "  await new Promise((resolve) => window.addEventListener('load', resolve, {once: true}));"
                        "window.__untouched = true; return location.href;"),
              url);
  }

  json greet_with_button(const std::string& name) {
    run_async("document.querySelector('#greet-input').value = " + json(name).dump() +
              "; document.querySelector('#greet-form').requestSubmit(document.querySelector('button'));");
    return run_async(wait_for_answer_script(greeting_for(name)));
  }
};

TEST_F(StarterPageTest, ButtonGreetsWithTheTypedNameShownAsPlainText) {
  open_page(kStarterPage);
  // The markup stays literal text, and an empty name is still sent.
  for (const std::string name : {"Ada", "<b>bold</b>", ""}) {
    EXPECT_EQ(greet_with_button(name), (json{{"text", greeting_for(name)}, {"children", 0}, {"reloaded", false}}))
        << name;
  }
  EXPECT_EQ(current_uri(), kStarterPage);
}

// The name is typed and Return pressed as real key presses, delivered to the web view through
// GTK's event path.
TEST_F(StarterPageTest, EnterInTheInputSubmitsLikeTheButton) {
  open_page(kStarterPage);
  GtkWidget* widget = GTK_WIDGET(view());
  gtk_widget_grab_focus(widget);
  run_async("document.querySelector('#greet-input').focus();");
  const std::string name = "Ada";
  for (std::size_t typed = 1; typed <= name.size(); ++typed) {
    // Keys sent in a burst reach the page garbled (a letter doubled, seconds later), so each
    // key waits for its letter to arrive before the next one goes.
    send_key(widget, gdk_unicode_to_keyval(static_cast<guint32>(name[typed - 1])));
    ASSERT_EQ(run_async(R"(
      const input = document.querySelector('#greet-input');
      for (let waited = 0; input.value !== )" + json(name.substr(0, typed)).dump() + R"( && waited < 5000; waited += 10)
        await new Promise((resolve) => setTimeout(resolve, 10));
      return input.value;)"),
              name.substr(0, typed));
  }
  EXPECT_EQ(run_async("return document.querySelector('#greet-msg').textContent;"), "");
  send_key(widget, GDK_KEY_Return);
  EXPECT_EQ(run_async(wait_for_answer_script(greeting_for(name))),
            (json{{"text", greeting_for(name)}, {"children", 0}, {"reloaded", false}}));
}

TEST_F(StarterPageTest, UnderADeeperPathThePageIsUnstyledButWorks) {
  // Read after the load event, so both images have settled.
  const std::string page_state =
      "return {background: getComputedStyle(document.documentElement).backgroundColor,"
      " bridge: typeof window.__BRIDGE__?.core?.invoke,"
      " images: [...document.images].map((i) => i.complete && i.naturalWidth > 0)};";
  const json bridge_and_images = {{"bridge", "function"}, {"images", {true, true}}};

  // At the root the stylesheet applies: the check below can tell the two apart.
  open_page(kStarterPage);
  auto root = run_async(page_state);
  EXPECT_EQ(root["background"], "rgb(246, 246, 246)");

  // Under /a/b "styles.css" names /a/styles.css, which is the page itself as text/html.
  open_page("quendal://localhost/a/b");
  auto deeper = run_async(page_state);
  EXPECT_NE(deeper["background"], "rgb(246, 246, 246)");
  deeper.erase("background");
  EXPECT_EQ(deeper, bridge_and_images);
  EXPECT_EQ(greet_with_button("Ada")["text"], greeting_for("Ada"));
}

}  // namespace
}  // namespace quendal::engine_tests
