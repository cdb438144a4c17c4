// Printing: a page's window.print() opens the dialog without a user action, never while a print
// dialog is open (it waits for it), and not again after three cancels in a row until the page is
// left; Ctrl+P always opens it; printing to a file proposes the page's title as a PDF in the
// download directory.

#include <gdk/gdk.h>
#include <gtk/gtkunixprint.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine_fixture.hpp"
#include "shell/print_policy.hpp"

namespace quendal::engine_tests {
namespace {

using namespace std::chrono_literals;

// The printer list of a print dialog (transfer none), or nullptr.
GtkTreeView* printer_list(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget)) return GTK_TREE_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkTreeView* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) found = printer_list(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// Chooses "Print to File" (the one virtual printer) in the dialog's list, as a user would by
// clicking its row; false while the list does not hold it yet.
bool choose_print_to_file(GtkPrintUnixDialog* dialog) {
  GtkTreeView* list = printer_list(GTK_WIDGET(dialog));
  if (!list) return false;
  GtkTreeModel* model = gtk_tree_view_get_model(list);
  // The list keeps each row's printer in a column of plain objects.
  int column = -1;
  for (int i = 0; i < gtk_tree_model_get_n_columns(model); ++i) {
    if (g_type_is_a(gtk_tree_model_get_column_type(model, i), G_TYPE_OBJECT)) column = i;
  }
  GtkTreeIter row;
  for (bool more = column >= 0 && gtk_tree_model_get_iter_first(model, &row); more;
       more = gtk_tree_model_iter_next(model, &row)) {
    GObject* printer = nullptr;
    gtk_tree_model_get(model, &row, column, &printer, -1);
    const bool virtual_printer = GTK_IS_PRINTER(printer) && gtk_printer_is_virtual(GTK_PRINTER(printer));
    if (printer) g_object_unref(printer);
    if (virtual_printer) {
      gtk_tree_selection_select_iter(gtk_tree_view_get_selection(list), &row);
      return true;
    }
  }
  return false;
}

// How the user answers a print dialog once it offers "Print to File".
enum class Answer { Wait, Cancel, Print };

// Watches for print dialogs while they run their own main loop: notes each one and the file it
// proposes when "Print to File" is chosen, then answers it as a user would. `answer` is asked
// with the dialog's number (from 1) on every tick until it says other than Wait; without it
// every dialog is cancelled.
class PrintDialogs {
 public:
  explicit PrintDialogs(std::function<Answer(int dialog)> answer = nullptr) : answer_(std::move(answer)) {
    source_ = g_timeout_add(20, on_tick, this);
  }
  ~PrintDialogs() { g_source_remove(source_); }
  PrintDialogs(const PrintDialogs&) = delete;
  PrintDialogs& operator=(const PrintDialogs&) = delete;

  int opened() const { return opened_; }
  int answered() const { return answered_; }
  const std::string& output_uri() const { return output_uri_; }

 private:
  static gboolean on_tick(gpointer self) {
    auto* dialogs = static_cast<PrintDialogs*>(self);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      if (!GTK_IS_PRINT_UNIX_DIALOG(item->data) || !gtk_widget_get_mapped(GTK_WIDGET(item->data))) continue;
      auto* dialog = GTK_PRINT_UNIX_DIALOG(item->data);
      // The printers arrive after the dialog is shown. One that never offers the file printer
      // is cancelled after a few seconds anyway, so that no test hangs in its loop.
      GtkPrinter* chosen = gtk_print_unix_dialog_get_selected_printer(dialog);
      const bool ready = chosen && gtk_printer_is_virtual(chosen);
      if (!dialogs->counted_ && !ready && ++dialogs->waited_ < 250) {
        choose_print_to_file(dialog);
        continue;
      }
      if (!dialogs->counted_) {
        dialogs->counted_ = true;
        ++dialogs->opened_;
        GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
        const char* uri = settings ? gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI) : nullptr;
        dialogs->output_uri_ = uri ? uri : "";
        if (settings) g_object_unref(settings);
      }
      const Answer answer = !ready                ? Answer::Cancel
                            : dialogs->answer_ ? dialogs->answer_(dialogs->opened_)
                                               : Answer::Cancel;
      if (answer == Answer::Wait) continue;
      dialogs->waited_ = 0;
      dialogs->counted_ = false;
      ++dialogs->answered_;
      gtk_dialog_response(GTK_DIALOG(dialog), answer == Answer::Print ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    }
    g_list_free(toplevels);
    return G_SOURCE_CONTINUE;
  }

  std::function<Answer(int)> answer_;
  guint source_ = 0;
  int waited_ = 0;        // ticks the open dialog has been waited for
  bool counted_ = false;  // the open dialog is counted in opened_
  int opened_ = 0;
  int answered_ = 0;
  std::string output_uri_;
};

// Counts the page's print() calls as the engine reports them to the window, whatever the
// window's handler decides (a hook sees every emission before the handlers).
class PagePrints {
 public:
  PagePrints() {
    // The signal exists once the class does, which the first view makes.
    g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
    signal_ = g_signal_lookup("print", WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(signal_, 0, on_emission, this, nullptr);
  }
  ~PagePrints() { g_signal_remove_emission_hook(signal_, hook_); }
  PagePrints(const PagePrints&) = delete;
  PagePrints& operator=(const PagePrints&) = delete;

  int count() const { return count_; }

 private:
  static gboolean on_emission(GSignalInvocationHint*, guint, const GValue*, gpointer self) {
    ++static_cast<PagePrints*>(self)->count_;
    return TRUE;
  }

  guint signal_ = 0;
  gulong hook_ = 0;
  int count_ = 0;
};

// The bar that says the page cannot print any more (transfer none), or nullptr.
GtkWidget* blocked_bar(WebKitWebView* view) {
  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  GtkWidget* found = nullptr;
  for (GList* child = children; child; child = child->next) {
    if (std::string(gtk_widget_get_name(GTK_WIDGET(child->data))) != "print-blocked-bar") continue;
    EXPECT_EQ(found, nullptr) << "two bars";
    found = GTK_WIDGET(child->data);
  }
  g_list_free(children);
  return found;
}

// The words of a widget's labels, one after another.
std::string words_of(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (!GTK_IS_CONTAINER(widget)) return "";
  std::string words;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child; child = child->next) words += words_of(GTK_WIDGET(child->data));
  g_list_free(children);
  return words;
}

// The first button in a widget (transfer none), or nullptr.
GtkButton* button_in(GtkWidget* widget) {
  if (GTK_IS_BUTTON(widget)) return GTK_BUTTON(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkButton* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next) found = button_in(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// A whole PDF: its head and its end.
bool complete_pdf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return content.starts_with("%PDF-") && content.find("%%EOF", content.size() > 64 ? content.size() - 64 : 0) !=
                                              std::string::npos;
}

class PrintEngineTest : public EngineTest {
 protected:
  // Waits until the page has asked to print `count` more times.
  void let_page_print(int count) {
    const int before = prints_.count();
    ASSERT_TRUE(pump_until([&] { return prints_.count() >= before + count; }, 20s));
  }
  void press_ctrl_p() {
    gtk_widget_grab_focus(GTK_WIDGET(view()));
    press_key(gtk_widget_get_toplevel(GTK_WIDGET(view())), GDK_KEY_p, GDK_CONTROL_MASK);
  }

  PagePrints prints_;
};

constexpr const char* kPrintLoop =
    "<title>Invoices</title><p>Invoices</p><script>setInterval(() => window.print(), 100);</script>";

TEST_F(PrintEngineTest, APagePrintsWithoutAUserActionAfterALongWait) {
  // The answer's head and first piece come at once, the rest only when the test lets it: no
  // click or key comes in the page all the while.
  const struct {
    const char* name;
    const char* path;
    int requests;  // before the page waits for the rest of an answer
  } cases[] = {
      {"print() after a fetch", "/invoice", 2},
      {"a print view's onload after a slow navigation", "/print-view", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({
        {"/invoice",
         {"Content-Type: text/html\r\n",
          "<p>Invoice 7</p><script>fetch('/lines').then(r => r.text()).then(() => window.print());</script>"}},
        {"/lines",
         {"Content-Type: text/plain\r\n", "first line\n", LoopbackServer::Reply::UntilReleased, "last line\n"}},
        {"/print-view",
         {"Content-Type: text/html\r\n", "<title>Invoice 7</title><p>Invoice 7",
          LoopbackServer::Reply::UntilReleased, "</p><script>onload = () => window.print();</script>"}},
    });
    PrintDialogs dialogs;
    const int prints_before = prints_.count();
    webkit_web_view_load_uri(view(), server.url(c.path).c_str());
    ASSERT_TRUE(pump_until([&] { return server.requests() >= c.requests; }));
    EXPECT_EQ(dialogs.opened(), 0);
    server.release();
    EXPECT_TRUE(pump_until([&] { return dialogs.opened() == 1; }));
    EXPECT_EQ(prints_.count(), prints_before + 1);
    load_html("<p>Done</p>", "https://erp.test/done");
  }
}

TEST_F(PrintEngineTest, APrintLoopStopsAfterThreeCancelsUntilThePageIsLeftAndCtrlPStillPrints) {
  PrintDialogs dialogs;  // cancels each one
  load_html(kPrintLoop, "https://erp.test/invoices");
  // The first at once, the next two each 2 s after a cancel; then the bar.
  ASSERT_TRUE(pump_until([&] { return dialogs.opened() == 3 && blocked_bar(view()); }, 60s));
  let_page_print(10);
  EXPECT_EQ(dialogs.opened(), 3) << "a fourth dialog after three cancels";
  GtkWidget* bar = blocked_bar(view());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(words_of(bar), shell::print_blocked_text() + shell::print_blocked_dismiss_label());

  // Once: dismissed, it does not come back while the page goes on asking.
  GtkButton* dismiss = button_in(bar);
  ASSERT_NE(dismiss, nullptr);
  gtk_button_clicked(dismiss);
  EXPECT_EQ(blocked_bar(view()), nullptr);
  let_page_print(10);
  EXPECT_EQ(blocked_bar(view()), nullptr);

  press_ctrl_p();
  ASSERT_TRUE(pump_until([&] { return dialogs.opened() == 4; }));
  let_page_print(10);
  EXPECT_EQ(dialogs.opened(), 4);

  // A new document may print again.
  load_html(kPrintLoop, "https://erp.test/invoices?page=2");
  EXPECT_TRUE(pump_until([&] { return dialogs.opened() == 5; }));
  load_html("<p>Done</p>", "https://erp.test/done");
}

TEST_F(PrintEngineTest, CtrlPOpensTheDialogAndAPagesPrintMeanwhileWaitsForItAndThenPrints) {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  ASSERT_NE(downloads, nullptr);
  const std::filesystem::path pdf = std::filesystem::path(downloads) / "Invoices: March.pdf";
  std::filesystem::create_directories(pdf.parent_path());
  std::filesystem::remove(pdf);
  bool asked = false;
  int prints_before = 0;
  PrintDialogs dialogs([&](int dialog) {
    if (dialog > 1) return Answer::Print;  // the page's request, which waited
    // The user's dialog is up: the page asks to print now, and that waits.
    if (!asked) {
      asked = true;
      prints_before = prints_.count();
      webkit_web_view_evaluate_javascript(view(), "setTimeout(() => window.print(), 0);", -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
    return prints_.count() > prints_before ? Answer::Cancel : Answer::Wait;
  });
  load_html("<title>Invoices: March</title><p>Invoices</p>", "https://erp.test/invoices");
  press_ctrl_p();
  ASSERT_TRUE(pump_until([&] { return dialogs.answered() == 2; }));
  EXPECT_EQ(dialogs.opened(), 2);
  // Printing to a file proposes the page's title in the download directory; the request kept
  // while the user's dialog was up prints the page when it runs later.
  base::g_string_ptr expected(g_filename_to_uri(pdf.c_str(), nullptr, nullptr));
  EXPECT_EQ(dialogs.output_uri(), expected.get());
  EXPECT_TRUE(pump_until([&] { return complete_pdf(pdf); })) << pdf;
}

}  // namespace
}  // namespace quendal::engine_tests
