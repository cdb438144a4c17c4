#pragma once
// Printing a web view: the user's own print (Ctrl+P), which always opens the dialog, and the
// page's window.print(), which opens it only as the shell's PagePrintGate allows. Printing to a
// file proposes the page's title as a PDF in the download directory.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quendal::gtk {

// Makes `view` print through here for as long as it lives; dialogs are modal to `window`.
void attach_printing(GtkWindow* window, WebKitWebView* view);

// Opens the print dialog for `view` now and returns when it is closed. It runs a main loop of
// its own: call it from an idle callback, never inside an event the engine is delivering.
void print_for_user(GtkWindow* window, WebKitWebView* view);

}  // namespace quendal::gtk
