#include "gtk/print.hpp"

#include <optional>
#include <string>

#include "base/gobject.hpp"
#include "shell/downloads.hpp"
#include "shell/print_policy.hpp"

namespace quendal::gtk {
namespace {

constexpr const char* kPrintingData = "quendal-printing";

class Printing {
 public:
  Printing(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {}

  shell::PagePrintGate& gate() { return gate_; }
  void run_dialog(WebKitPrintOperation* operation);

  static gboolean on_page_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);
  static gboolean on_user_input(GtkWidget* view, GdkEvent* event, gpointer self);

 private:
  GtkWindow* window_;    // the view's window
  WebKitWebView* view_;  // owns this object as its data (attach_printing)
  shell::PagePrintGate gate_;
};

void propose_print_file(WebKitPrintOperation* operation, WebKitWebView* view) {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string directory =
      shell::download_directory(configured ? std::optional<std::string>(configured) : std::nullopt, g_get_home_dir());
  const char* title = webkit_web_view_get_title(view);
  const std::string path = shell::print_file_path(directory, title ? title : "");
  const base::g_string_ptr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return;  // the toolkit's own proposal then stays
  auto settings = base::g_object_ptr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  webkit_print_operation_set_print_settings(operation, settings.get());
}

// Blocks in the dialog's own loop. The view (and with it this object) may be destroyed
// meanwhile: the reference keeps both until the dialog has returned.
void Printing::run_dialog(WebKitPrintOperation* operation) {
  const auto keep = base::g_object_ptr<WebKitWebView>::retain(view_);
  propose_print_file(operation, view_);
  gate_.dialog_opened();
  webkit_print_operation_run_dialog(operation, window_);
  gate_.dialog_closed();
}

// The engine's own handler would open a dialog for every call; this one decides first.
gboolean Printing::on_page_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* printing = static_cast<Printing*>(self);
  if (printing->gate_.page_asks()) printing->run_dialog(operation);
  return TRUE;
}

// The toolkit's button and key events come from the display server: a page cannot make them.
gboolean Printing::on_user_input(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<Printing*>(self)->gate_.user_acted();
  return FALSE;
}

Printing* printing_of(WebKitWebView* view) {
  return static_cast<Printing*>(g_object_get_data(G_OBJECT(view), kPrintingData));
}

}  // namespace

void attach_printing(GtkWindow* window, WebKitWebView* view) {
  auto* printing = new Printing(window, view);
  g_object_set_data_full(G_OBJECT(view), kPrintingData, printing,
                         +[](gpointer data) { delete static_cast<Printing*>(data); });
  g_signal_connect(view, "print", G_CALLBACK(Printing::on_page_print), printing);
  g_signal_connect(view, "button-press-event", G_CALLBACK(Printing::on_user_input), printing);
  g_signal_connect(view, "key-press-event", G_CALLBACK(Printing::on_user_input), printing);
}

void print_for_user(GtkWindow* window, WebKitWebView* view) {
  auto operation = base::g_object_ptr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
  if (auto* printing = printing_of(view)) {
    printing->run_dialog(operation.get());
    return;
  }
  webkit_print_operation_run_dialog(operation.get(), window);
}

}  // namespace quendal::gtk
