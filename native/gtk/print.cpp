#include "gtk/print.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.hpp"
#include "gtk/guard.hpp"
#include "gtk/window_bar.hpp"
#include "shell/download_names.hpp"
#include "shell/print_policy.hpp"

namespace quendal::gtk {
namespace {

constexpr int kDismiss = 0;

using shell::PrintDialogOf;

}  // namespace

// The printing of one web view: its page's window.print() as shell::PagePrintMachine decides,
// and the user's Ctrl+P.
class Printing : public std::enable_shared_from_this<Printing> {
 public:
  Printing(GtkWindow* window, WebKitWebView* view);
  ~Printing();
  Printing(const Printing&) = delete;
  Printing& operator=(const Printing&) = delete;

  void print_for_user();

  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget* view, gpointer self);
  static gboolean on_timer(gpointer self);

 private:
  // Every view's printing, and the dialogs open in the program: each dialog is reported to every
  // view's machine, so that no page opens one while another is up.
  static std::vector<Printing*>& everyone();
  static int& open_dialogs();

  // `asked` is the operation of the print() that the steps answer; null for other events.
  void perform(const shell::PrintSteps& steps, WebKitPrintOperation* asked);
  void run_dialog(WebKitPrintOperation* operation, PrintDialogOf of);
  void show_blocked_notice();
  void stop_timer();

  GtkWindow* window_;    // the view's window
  WebKitWebView* view_;  // null once destroyed
  // The view's handlers of this object are disconnected from it when this object goes, which
  // can be after its record (a dialog's loop keeps a share): the reference keeps it until then.
  base::g_object_ptr<WebKitWebView> connected_;
  shell::PagePrintMachine machine_;
  // The page's one waiting request. The engine's operation is kept and run later: it prints
  // the same page as when it runs inside the signal (checked by the engine tests).
  base::g_object_ptr<WebKitPrintOperation> waiting_;
  guint timer_ = 0;
  std::unique_ptr<WindowBar> notice_;
};

namespace {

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

}  // namespace

std::vector<Printing*>& Printing::everyone() {
  static std::vector<Printing*> printings;
  return printings;
}

int& Printing::open_dialogs() {
  static int count = 0;
  return count;
}

Printing::Printing(GtkWindow* window, WebKitWebView* view)
    : window_(window), view_(view), connected_(base::g_object_ptr<WebKitWebView>::retain(view)) {
  // A view made while a dialog is up waits for it like the others.
  for (int i = 0; i < open_dialogs(); ++i) machine_.dialog_opened(PrintDialogOf::other);
  everyone().push_back(this);
}

Printing::~Printing() {
  g_signal_handlers_disconnect_by_data(connected_.get(), this);
  stop_timer();
  std::erase(everyone(), this);
}

void Printing::perform(const shell::PrintSteps& steps, WebKitPrintOperation* asked) {
  if (steps.drop_waiting) waiting_ = {};
  if (steps.cancel_timer) stop_timer();
  if (steps.keep && asked) waiting_ = base::g_object_ptr<WebKitPrintOperation>::retain(asked);
  if (steps.timer && view_) {
    stop_timer();
    timer_ = g_timeout_add(static_cast<guint>(steps.timer->count()), on_timer, this);
  }
  if (steps.show_blocked_notice) show_blocked_notice();
  if (steps.hide_blocked_notice && notice_) notice_->hide();
  if (steps.open && view_) {
    auto operation = asked ? base::g_object_ptr<WebKitPrintOperation>::retain(asked) : std::move(waiting_);
    if (operation) run_dialog(operation.get(), PrintDialogOf::this_page);
  }
}

// Blocks in the dialog's own loop. The view and its record may be destroyed meanwhile: the
// share keeps this object, and the reference the view, until the dialog has returned.
void Printing::run_dialog(WebKitPrintOperation* operation, PrintDialogOf of) {
  const auto keep_self = shared_from_this();
  const auto keep = base::g_object_ptr<WebKitWebView>::retain(view_);
  propose_print_file(operation, view_);
  ++open_dialogs();
  for (Printing* printing : everyone()) printing->machine_.dialog_opened(printing == this ? of : PrintDialogOf::other);
  const auto response = webkit_print_operation_run_dialog(operation, window_);
  --open_dialogs();
  const auto outcome = response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT ? shell::PrintOutcome::printed
                                                                          : shell::PrintOutcome::cancelled;
  // No step run here opens a dialog (a waiting request opens from its timer), so the list stays
  // as it is while it is walked.
  for (Printing* printing : std::vector<Printing*>(everyone())) {
    printing->perform(printing->machine_.dialog_closed(printing == this ? of : PrintDialogOf::other, outcome), nullptr);
  }
}

void Printing::print_for_user() {
  if (!view_ || !machine_.user_asks()) return;  // the open dialog is the one to use
  auto operation = base::g_object_ptr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_));
  run_dialog(operation.get(), PrintDialogOf::other);
}

void Printing::show_blocked_notice() {
  if (!view_) return;
  if (!notice_) notice_ = std::make_unique<WindowBar>(view_, "print-blocked-bar");
  notice_->show(shell::print_blocked_text(), {{shell::print_blocked_dismiss_label(), kDismiss}}, GTK_MESSAGE_INFO,
                [this](int) { notice_->hide(); });
}

void Printing::stop_timer() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

// The engine's own handler would open a dialog for every call; this one decides first. A
// dialog opened here blocks the page's script until it closes, as print() does in a browser;
// a kept request lets the script go on.
gboolean Printing::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* printing = static_cast<Printing*>(self);
  guarded("a page's print", [&] { printing->perform(printing->machine_.page_asks(), operation); });
  return TRUE;
}

void Printing::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* printing = static_cast<Printing*>(self);
  guarded("printing after a navigation", [&] { printing->perform(printing->machine_.navigated(), nullptr); });
}

// The view goes before it is freed: its waiting request goes with it, and no timer opens a
// dialog over a window being closed.
void Printing::on_destroy(GtkWidget*, gpointer self) {
  auto* printing = static_cast<Printing*>(self);
  guarded("printing of a closed view", [&] {
    printing->stop_timer();
    printing->waiting_ = {};
    printing->notice_.reset();
    printing->view_ = nullptr;
  });
}

// The dialog runs a main loop of its own: it starts here, from the timer, never inside an
// event the engine is delivering.
gboolean Printing::on_timer(gpointer self) {
  auto* printing = static_cast<Printing*>(self);
  printing->timer_ = 0;
  guarded("a waiting print", [&] { printing->perform(printing->machine_.timer_due(), nullptr); });
  return G_SOURCE_REMOVE;
}

std::shared_ptr<Printing> attach_printing(GtkWindow* window, WebKitWebView* view) {
  auto printing = std::make_shared<Printing>(window, view);
  g_signal_connect(view, "print", G_CALLBACK(Printing::on_print), printing.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(Printing::on_load_changed), printing.get());
  g_signal_connect(view, "destroy", G_CALLBACK(Printing::on_destroy), printing.get());
  return printing;
}

void print_for_user(Printing& printing) { printing.print_for_user(); }

}  // namespace quendal::gtk
