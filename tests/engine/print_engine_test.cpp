// Printing: a page's window.print() opens the dialog only after a user action in the page, one
// dialog per action; Ctrl+P always opens it; printing to a file proposes the page's title as a
// PDF in the download directory.

#include <gdk/gdk.h>
#include <gtk/gtkunixprint.h>

#include "engine_fixture.hpp"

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

// Watches for print dialogs while they run their own main loop: notes each one and the file it
// proposes when "Print to File" is chosen, then cancels it as a user would.
class PrintDialogs {
 public:
  PrintDialogs() { source_ = g_timeout_add(20, on_tick, this); }
  ~PrintDialogs() { g_source_remove(source_); }
  PrintDialogs(const PrintDialogs&) = delete;
  PrintDialogs& operator=(const PrintDialogs&) = delete;

  int opened() const { return opened_; }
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
      if (!ready && ++dialogs->waited_ < 250) {
        choose_print_to_file(dialog);
        continue;
      }
      dialogs->waited_ = 0;
      ++dialogs->opened_;
      GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
      const char* uri = settings ? gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI) : nullptr;
      dialogs->output_uri_ = uri ? uri : "";
      if (settings) g_object_unref(settings);
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    g_list_free(toplevels);
    return G_SOURCE_CONTINUE;
  }

  guint source_ = 0;
  int waited_ = 0;  // ticks the open dialog has been waited for
  int opened_ = 0;
  std::string output_uri_;
};

class PrintEngineTest : public EngineTest {
 protected:
  int prints() { return run_async("return window.prints;").get<int>(); }
  // Waits until the page has asked to print `count` more times.
  void let_page_print(int count) {
    const int before = prints();
    ASSERT_TRUE(pump_until([&] { return prints() >= before + count; }, 20s));
  }
};

TEST_F(PrintEngineTest, APrintLoopOpensOneDialogPerUserActionAndCtrlPAlwaysPrints) {
  PrintDialogs dialogs;
  load_html(
      "<title>Invoices: March</title><p>Invoices</p>"
      "<script>window.prints = 0; setInterval(() => { window.prints++; window.print(); }, 200);</script>",
      "https://erp.test/invoices");
  let_page_print(5);
  EXPECT_EQ(dialogs.opened(), 0) << "the page printed without a user action";

  // A real click in the page, through the display server.
  real_pointer_move(GTK_WIDGET(view()), 20, 20);
  real_pointer_button(1, true);
  real_pointer_button(1, false);
  ASSERT_TRUE(pump_until([&] { return dialogs.opened() == 1; }, 20s));
  let_page_print(5);
  EXPECT_EQ(dialogs.opened(), 1) << "one click opened a second dialog";

  gtk_widget_grab_focus(GTK_WIDGET(view()));
  press_key(gtk_widget_get_toplevel(GTK_WIDGET(view())), GDK_KEY_p, GDK_CONTROL_MASK);
  ASSERT_TRUE(pump_until([&] { return dialogs.opened() == 2; }, 20s));
  let_page_print(5);
  EXPECT_EQ(dialogs.opened(), 2) << "the key that printed let the page print too";

  // Printing to a file proposes the page's title in the download directory.
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  ASSERT_NE(downloads, nullptr);
  gchar* expected = g_filename_to_uri((std::string(downloads) + "/Invoices: March.pdf").c_str(), nullptr, nullptr);
  EXPECT_EQ(dialogs.output_uri(), expected);
  g_free(expected);
}

}  // namespace
}  // namespace quendal::engine_tests
