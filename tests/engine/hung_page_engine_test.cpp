// A page that stops answering does not take the window with it: with a page busy in a loop (or
// blocked in a synchronous request) the engine reports its process unresponsive, the bar shows,
// and the window's keys, typed into the page as a user types them, still reload and go back. A
// page that shows script dialogs in a loop is offered to be stopped, and can always be left.

#include <gdk/gdk.h>

#include <string>

#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

// The engine decides a few seconds after an input event the page has not taken; on a loaded
// machine it may take longer.
constexpr auto kUnresponsiveBound = 60s;

// Each page sets a marker as it loads, which a test clears: a set marker is a fresh document.
std::string page(const std::string& name) {
  return "<!doctype html><title>" + name + "</title><p id=name>" + name + "</p><script>window.fresh = true;</script>";
}
LoopbackServer::Answer html(std::string body) { return {"Content-Type: text/html\r\n", std::move(body)}; }

class HungPageTest : public EngineTest {
 protected:
  GtkWidget* window() const { return gtk_widget_get_toplevel(GTK_WIDGET(view())); }
  bool responsive() const { return webkit_web_view_get_is_web_process_responsive(view()); }

  // The bar above the page, when it is shown.
  GtkWidget* hung_bar() const {
    GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view()));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* found = nullptr;
    for (GList* child = children; child; child = child->next) {
      if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(child->data)), "unresponsive-bar") == 0) {
        found = GTK_WIDGET(child->data);
      }
    }
    g_list_free(children);
    return found;
  }
  std::string bar_text() const {
    GtkWidget* bar = hung_bar();
    if (!bar) return "";
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))));
    std::string text = children && GTK_IS_LABEL(children->data) ? gtk_label_get_text(GTK_LABEL(children->data)) : "";
    g_list_free(children);
    return text;
  }
  void click_bar_button(const char* label) {
    GtkWidget* bar = hung_bar();
    ASSERT_NE(bar, nullptr);
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar))));
    GtkWidget* found = nullptr;
    for (GList* button = buttons; button; button = button->next) {
      if (GTK_IS_BUTTON(button->data) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(button->data)), label) == 0) {
        found = GTK_WIDGET(button->data);
      }
    }
    g_list_free(buttons);
    ASSERT_NE(found, nullptr) << label;
    gtk_button_clicked(GTK_BUTTON(found));
  }

  // Starts `script` in the page once this call has returned, and types a key the window does not
  // know into it: the engine then waits for the page to take it and finds that it does not.
  void make_page_stuck(const std::string& script) {
    gtk_widget_grab_focus(GTK_WIDGET(view()));
    run_async("window.fresh = false; setTimeout(() => { " + script + " }, 50);");
    pump_for(200ms);
    press_key(window(), GDK_KEY_Shift_L);
    ASSERT_TRUE(pump_until([&] { return !responsive(); }, kUnresponsiveBound)) << "the page was never reported stuck";
  }

  // The script dialog open over the window, if any.
  GtkWidget* script_dialog() const {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w; w = w->next) {
      if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
          gtk_window_get_transient_for(GTK_WINDOW(w->data)) == GTK_WINDOW(window()) &&
          g_str_has_suffix(gtk_window_get_title(GTK_WINDOW(w->data)), " says")) {
        found = GTK_WIDGET(w->data);
      }
    }
    g_list_free(windows);
    return found;
  }
  static std::string secondary_text(GtkWidget* dialog) {
    gchar* text = nullptr;
    g_object_get(dialog, "secondary-text", &text, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
  }
  // Waits for the page's dialog that says `text`.
  GtkWidget* wait_for_dialog(const std::string& text) {
    GtkWidget* dialog = nullptr;
    pump_until([&] { return (dialog = script_dialog()) && secondary_text(dialog) == text; }, 20s);
    return dialog;
  }
  static GtkWidget* find_named(GtkWidget* widget, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child && !found; child = child->next) {
      found = find_named(GTK_WIDGET(child->data), name);
    }
    g_list_free(children);
    return found;
  }

  // Starts `script` in the page without waiting for it: a dialog holds the page's answer back.
  void start_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Whether the view shows the page `name` as a fresh document, loaded to the end.
  bool shows_fresh(const std::string& name) {
    if (!responsive() || webkit_web_view_is_loading(view())) return false;
    const auto answer = try_run_async("return document.getElementById('name')?.textContent + ' ' + window.fresh;", 2s);
    return answer && answer->is_string() && *answer == name + " true";
  }
};

// The window's keys reach a page that loops, through GTK's key path, and act without it; so do
// the pointer's history buttons.
TEST_F(HungPageTest, ABusyPageShowsTheBarAndTheWindowsKeysStillAct) {
  const struct {
    const char* what;
    guint keyval;  // 0: the pointer's `button`, or without one the bar's "Reload"
    guint state;
    guint button;
    const char* lands_on;
  } cases[] = {
      {"F5", GDK_KEY_F5, 0, 0, "second"},
      {"Ctrl+R", GDK_KEY_r, GDK_CONTROL_MASK, 0, "second"},
      {"Alt+Left", GDK_KEY_Left, GDK_MOD1_MASK, 0, "first"},
      {"the back button", 0, 0, 8, "first"},
      {"the bar's Reload", 0, 0, 0, "second"},
  };
  LoopbackServer server({{"/first", html(page("first"))}, {"/second", html(page("second"))}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load_uri(server.url("/first"));
    load_uri(server.url("/second"));
    make_page_stuck("while (true) {}");
    ASSERT_TRUE(pump_until([&] { return hung_bar() != nullptr; }, 5s));
    EXPECT_EQ(bar_text(), "This page is not responding");
    if (c.keyval) {
      press_key(window(), c.keyval, c.state);
    } else if (c.button) {
      pointer_click(view(), 100, 100, c.button);
    } else {
      click_bar_button("Reload");
    }
    EXPECT_TRUE(pump_until([&] { return shows_fresh(c.lands_on); }, 30s)) << current_uri();
    EXPECT_EQ(hung_bar(), nullptr);
  }
}

// "Wait" hides the bar while the page stays stuck; Ctrl+P, which cannot print a stuck page,
// brings it back; the bar goes when the page answers, and the page's document is the same.
TEST_F(HungPageTest, TheBarGoesWhenThePageAnswersAgain) {
  // The page waits in a synchronous request that the server answers only once released.
  LoopbackServer server({{"/page", html(page("page"))},
                         {"/hold", {"Content-Type: text/plain\r\nContent-Length: 2\r\n", "",
                                    LoopbackServer::Reply::UntilReleased, "ok"}}});
  load_uri(server.url("/page"));
  make_page_stuck("const request = new XMLHttpRequest(); request.open('GET', '/hold', false); request.send();"
                  " document.title = 'answered';");
  ASSERT_TRUE(pump_until([&] { return hung_bar() != nullptr; }, 5s));
  click_bar_button("Wait");
  EXPECT_TRUE(pump_until([&] { return hung_bar() == nullptr; }, 5s));
  press_key(window(), GDK_KEY_p, GDK_CONTROL_MASK);
  EXPECT_TRUE(pump_until([&] { return hung_bar() != nullptr; }, 5s)) << "Ctrl+P on a stuck page";
  server.release();
  EXPECT_TRUE(pump_until([&] { return responsive() && hung_bar() == nullptr; }, 30s));
  EXPECT_EQ(run_async("return document.title + ' ' + window.fresh;"), "answered false");
}

// A reload of a stuck page that answered a form asks before the form is sent again.
TEST_F(HungPageTest, AStuckAnswerToAFormAsksBeforeItIsSentAgain) {
  LoopbackServer server({{"/form", html("<form method=post action=/posted><input name=a value=1></form>")},
                         {"/posted", html(page("posted"))}});
  load_uri(server.url("/form"));
  run_async("setTimeout(() => document.forms[0].submit(), 0);");
  ASSERT_TRUE(pump_until([&] { return current_uri().ends_with("/posted") && !webkit_web_view_is_loading(view()); }));
  const int posts = server.requests();
  make_page_stuck("while (true) {}");
  press_key(window(), GDK_KEY_F5);
  GtkWidget* question = nullptr;
  EXPECT_TRUE(pump_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
          g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), "Send the form again?") == 0) {
        question = GTK_WIDGET(w->data);
      }
    }
    g_list_free(windows);
    return question != nullptr;
  }, 30s));
  EXPECT_EQ(server.requests(), posts) << "the form went before the answer";
  if (question) gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  pump_for(200ms);
  EXPECT_EQ(server.requests(), posts);
}

// The page's text is shown as it is, under the host that shows it; from the third dialog in a
// row the page may be stopped, its further dialogs are then answered at once as dismissed, and
// the next document's dialogs show again.
TEST_F(HungPageTest, APageThatLoopsThroughDialogsCanBeStoppedUntilItsNextDocument) {
  LoopbackServer server({{"/page", html(page("page"))}});
  load_uri(server.url("/page"));
  const std::string host = server.url("/").substr(std::string("http://").size());
  start_script("for (let i = 0; i < 20; ++i) alert('<b>round</b> & ' + i);"
               " window.answers = [confirm('sure?'), prompt('name?', 'x')]; document.title = 'done';");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    GtkWidget* dialog = wait_for_dialog("<b>round</b> & " + std::to_string(round));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), host.substr(0, host.size() - 1) + " says");
    GtkWidget* stop = find_named(dialog, "stop-dialogs");
    EXPECT_EQ(stop != nullptr, round == 2);
    if (stop) {
      EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(stop)), "Don't let this page show more dialogs");
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(stop), TRUE);
    }
    press_key(dialog, GDK_KEY_Return);
  }
  EXPECT_TRUE(pump_until([&] { return webkit_web_view_get_title(view()) == std::string("done"); }, 20s));
  EXPECT_EQ(script_dialog(), nullptr);
  EXPECT_EQ(run_async("return window.answers;"), nlohmann::json::parse("[false, null]"));

  load_uri(server.url("/page"));
  start_script("window.answer = confirm('again?');");
  GtkWidget* dialog = wait_for_dialog("again?");
  ASSERT_NE(dialog, nullptr) << "the next document's dialog";
  EXPECT_EQ(find_named(dialog, "stop-dialogs"), nullptr);
  press_key(dialog, GDK_KEY_Return);
  EXPECT_TRUE(pump_until([&] { return script_dialog() == nullptr; }, 10s));
  EXPECT_EQ(run_async("return window.answer;"), true);
}

// A page that never stops showing dialogs cannot take the engine's navigation: a reload or
// history key typed into its dialog still leaves it.
TEST_F(HungPageTest, TheWindowsKeysLeaveAnEndlessLoopOfDialogs) {
  const struct {
    const char* what;
    guint keyval;
    guint state;
    const char* lands_on;
  } cases[] = {
      {"F5", GDK_KEY_F5, 0, "second"},
      {"Alt+Left", GDK_KEY_Left, GDK_MOD1_MASK, "first"},
  };
  LoopbackServer server({{"/first", html(page("first"))}, {"/second", html(page("second"))}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load_uri(server.url("/first"));
    load_uri(server.url("/second"));
    start_script("window.fresh = false; for (;;) alert('again');");
    GtkWidget* dialog = wait_for_dialog("again");
    ASSERT_NE(dialog, nullptr);
    press_key(dialog, c.keyval, c.state);
    EXPECT_TRUE(pump_until([&] { return shows_fresh(c.lands_on); }, 30s)) << current_uri();
    EXPECT_EQ(script_dialog(), nullptr);
  }
}

}  // namespace
}  // namespace quendal::engine_tests
