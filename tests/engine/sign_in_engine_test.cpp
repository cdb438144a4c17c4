// Signing in to a server that asks for it, in the real engine against a loopback server that
// asks for HTTP Basic and for HTTP Digest: the window's own dialog, a wrong password asked
// again, Cancel showing the server's answer, and nothing of the password on disk.


#include "engine_fixture.hpp"
#include "gtk/sign_in.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

// tests/fixtures/sign_in_server.py on a loopback port of its own, ended by its PID.
class SignInServer {
 public:
  SignInServer()
      : process_({"/usr/bin/python3", std::string(QUENDAL_SOURCE_DIR) + "/tests/fixtures/sign_in_server.py"},
                 "listening ") {
    const std::string& line = process_.ready_line();
    if (line.rfind("listening ", 0) == 0) port_ = std::stoi(line.substr(10));
    EXPECT_GT(port_, 0) << "the sign-in server did not start";
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  HelperProcess process_;
  int port_ = 0;
};

class SignInEngineTest : public EngineTest {
 protected:
  GtkWidget* dialog() { return gtk::sign_in_dialog_for_tests(objects() ? objects()->sign_in.get() : nullptr); }

  // The widget named `name` inside `widget`, or null.
  static GtkWidget* named(GtkWidget* widget, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next) found = named(GTK_WIDGET(child->data), name);
    g_list_free(children);
    return found;
  }
  std::string label_of(const char* name) {
    GtkWidget* label = dialog() ? named(dialog(), name) : nullptr;
    return label ? gtk_label_get_text(GTK_LABEL(label)) : "";
  }

  // Waits for a dialog other than `previous`, fills it in and answers it.
  GtkWidget* answer(GtkWidget* previous, const char* user, const char* password, gint response) {
    GtkWidget* shown = nullptr;
    EXPECT_TRUE(pump_until([&] { return (shown = dialog()) != nullptr && shown != previous; })) << "no sign-in dialog";
    if (!shown) return nullptr;
    gtk_entry_set_text(GTK_ENTRY(named(shown, "sign-in-user")), user);
    gtk_entry_set_text(GTK_ENTRY(named(shown, "sign-in-password")), password);
    gtk_dialog_response(GTK_DIALOG(shown), response);
    return shown;
  }

  std::optional<std::string> status() {
    const auto value = try_run_async("return document.getElementById('status')?.textContent ?? null;", 2s);
    return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
  }
};

TEST_F(SignInEngineTest, BasicAndDigestAskInOurDialogAskAgainAfterAWrongPasswordAndCancelShowsTheServersAnswer) {
  SignInServer server;
  for (const std::string scheme : {"basic", "digest"}) {
    SCOPED_TRACE(scheme);
    webkit_web_view_load_uri(view(), server.url("/" + scheme).c_str());
    GtkWidget* first = answer(nullptr, "ada", "wrong", GTK_RESPONSE_ACCEPT);
    ASSERT_NE(first, nullptr);
    // Asked again, saying why; the connection is plain HTTP.
    ASSERT_TRUE(pump_until([&] { return dialog() && dialog() != first; })) << status().value_or("(no page)") << " " << current_uri();
    EXPECT_EQ(label_of("sign-in-retry"), "The user name or password was not accepted. Please try again.");
    EXPECT_EQ(label_of("sign-in-privacy"), "The connection is not private: others on the network may see what you send.");
    answer(first, "ada", "lovelace", GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return status() == "signed in as ada with " + scheme; }))
        << status().value_or("(no page)");
    EXPECT_EQ(dialog(), nullptr);
  }

  // Kept for the run: the same page again asks nothing.
  webkit_web_view_load_uri(view(), server.url("/basic").c_str());
  ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(view()) || dialog(); }));
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(status(), "signed in as ada with basic");

  // Nothing of the password is written in the data directory.
  EXPECT_EQ(data_files_holding("lovelace"), std::vector<std::string>{});
}

TEST_F(SignInEngineTest, CancelShowsTheServersOwnAnswer) {
  SignInServer server;
  webkit_web_view_load_uri(view(), server.url("/digest").c_str());
  answer(nullptr, "", "", GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return status() == "sign-in refused"; }))
      << status().value_or("(no page)") << " at " << current_uri() << (webkit_web_view_is_loading(view()) ? ", loading" : "");
  EXPECT_EQ(dialog(), nullptr);
}

}  // namespace
}  // namespace quendal::engine_tests
