#pragma once
// Printing a web view: the user's own print (Ctrl+P), which opens the dialog whenever none is
// open, and the page's window.print(), which opens it, waits or is refused as the shell's
// PagePrintMachine decides (its waits run on GLib timers, and a page that may print no more
// says so in a bar). Printing to a file proposes the page's title as a PDF in the download
// directory.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace quendal::gtk {

// The printing of one web view (print.cpp).
class Printing;

// Makes `view` print through here for as long as the answer lives; dialogs are modal to
// `window`. Held by the view's record; an open dialog keeps a share of its own, so that the
// view's record can go while the dialog's loop runs.
std::shared_ptr<Printing> attach_printing(GtkWindow* window, WebKitWebView* view);

// Opens the print dialog for the view of `printing` now, unless a print dialog is open already,
// and returns when it is closed. It runs a main loop of its own: call it from an idle callback,
// never inside an event the engine is delivering.
void print_for_user(Printing& printing);

}  // namespace quendal::gtk
