// Typed work survives a crash of the page's process, in the real engine: keys typed into an ERP
// form, the page's web process killed by its PID, the page loaded again by recovery with the
// values back, a bar that says so, and nothing of them sent to the server.

#include <signal.h>

#include "engine_fixture.hpp"
#include "gtk/typed_work.hpp"
#include "shell/engine_processes.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kOrderForm = R"(<!doctype html><title>New order</title>
<form id="order" method="post" action="/orders">
  <input id="customer" name="customer" value="">
  <textarea id="note" name="note"></textarea>
  <input id="pin" name="pin" type="password">
  <input id="card" name="card" autocomplete="off">
  <input id="rush" name="rush" type="checkbox" value="yes">
</form>)";

class TypedWorkEngineTest : public EngineTest {
 protected:
  const gtk::TypedWork* typed_work() const { return objects() ? objects()->typed_work.get() : nullptr; }

  void type_into(const std::string& id, const std::string& text) {
    run_async("document.getElementById(" + json(id).dump() + ").focus(); return true;");
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view()));
    for (const char c : text) press_key(window, gdk_unicode_to_keyval(static_cast<guint32>(c)));
  }

  json values() {
    return run_async("const v = (id) => document.getElementById(id);"
                     "return [v('customer').value, v('note').value, v('pin').value, v('card').value, v('rush').checked];");
  }
};

TEST_F(TypedWorkEngineTest, WhatTheUserTypedComesBackAfterThePagesProcessIsKilledAndNothingOfItIsSent) {
  LoopbackServer server({{"/order", {"Content-Type: text/html; charset=utf-8\r\nConnection: close\r\n", kOrderForm}}});
  open_window_on(server.url("/order"));
  ASSERT_TRUE(pump_until([&] { return current_uri() == server.url("/order") && !webkit_web_view_is_loading(view()); }));
  gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view()))));

  type_into("customer", "Ada");
  type_into("note", "two crates");
  type_into("pin", "1234");
  type_into("card", "4111");
  run_async("document.getElementById('rush').click(); return true;");  // a script's click: not the user's
  type_into("rush", " ");  // the space bar toggles it back and forth: the user's
  type_into("rush", " ");
  ASSERT_EQ(values(), json::parse(R"(["Ada", "two crates", "1234", "4111", true])"));
  // The page's script reports each change as it happens: the customer, the note, the box.
  ASSERT_TRUE(pump_until([&] { return gtk::typed_fields_for_tests(typed_work()) == 3; })) << gtk::typed_fields_for_tests(typed_work());

  const auto web_processes = shell::descendant_processes_named(getpid(), "WebKitWebProcess");
  ASSERT_FALSE(web_processes.empty());
  const int requests_before = server.requests();
  for (const pid_t pid : web_processes) kill(pid, SIGKILL);

  // Recovery loads the page again; the values are back before the bar says so.
  GtkWidget* bar = nullptr;
  ASSERT_TRUE(pump_until([&] { return (bar = gtk::restored_bar_for_tests(typed_work())) != nullptr; }, 30s)) << "no bar";
  EXPECT_GT(server.requests(), requests_before);
  EXPECT_EQ(values(), json::parse(R"(["Ada", "two crates", "", "", true])"));
  for (const auto& line : server.request_lines()) EXPECT_EQ(line, "GET /order HTTP/1.1");

  // "Clear" takes them out again.
  gtk_info_bar_response(GTK_INFO_BAR(bar), 0);
  EXPECT_TRUE(pump_until([&] { return values() == json::parse(R"(["", "", "", "", false])"); })) << values();
  EXPECT_EQ(gtk::restored_bar_for_tests(typed_work()), nullptr);
}

TEST_F(TypedWorkEngineTest, LeavingThePageOrSendingTheFormForgetsWhatWasTyped) {
  LoopbackServer server({{"/order", {"Content-Type: text/html; charset=utf-8\r\nConnection: close\r\n", kOrderForm}},
                         {"/orders", {"Content-Type: text/html\r\nConnection: close\r\n", "<p id=done>sent</p>"}}});
  open_window_on(server.url("/order"));
  ASSERT_TRUE(pump_until([&] { return current_uri() == server.url("/order") && !webkit_web_view_is_loading(view()); }));
  gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view()))));
  type_into("customer", "Ada");
  ASSERT_TRUE(pump_until([&] { return gtk::typed_fields_for_tests(typed_work()) == 1; }));
  // Sent: the server has it now.
  run_async("document.getElementById('order').requestSubmit(); return true;");
  ASSERT_TRUE(pump_until([&] { return current_uri() == server.url("/orders") && !webkit_web_view_is_loading(view()); }));
  EXPECT_EQ(gtk::typed_fields_for_tests(typed_work()), 0u);
  webkit_web_view_go_back(view());
  ASSERT_TRUE(pump_until([&] { return current_uri() == server.url("/order") && !webkit_web_view_is_loading(view()); }));
  const auto web_processes = shell::descendant_processes_named(getpid(), "WebKitWebProcess");
  for (const pid_t pid : web_processes) kill(pid, SIGKILL);
  ASSERT_TRUE(pump_until([&] {
    return !webkit_web_view_is_loading(view()) && current_uri() == server.url("/order") &&
           run_async("return document.readyState;") == "complete";
  }, 30s));
  EXPECT_EQ(gtk::restored_bar_for_tests(typed_work()), nullptr);
  EXPECT_EQ(values()[0], "");
}

}  // namespace
}  // namespace quendal::engine_tests
