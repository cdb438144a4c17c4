#pragma once
// A page's script dialogs (alert, confirm, prompt) in a dialog of the window's own, modal to it:
// the page's text as plain text under the name of the host that shows it. A page that shows
// them in a loop is offered to be stopped (shell::ScriptDialogGate), and the window's reload and
// history keys leave an open dialog, so that such a page can always be left.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "gtk/view_object.hpp"

namespace quendal::gtk {

class WindowKeys;
// The script dialogs of one web view (script_dialogs.cpp).
class ScriptDialogs;
void free_view_object(ScriptDialogs* dialogs);

// Shows `view`'s script dialogs, modal to `window`, for as long as the answer lives. The engine's
// own question before leaving a page (beforeunload) stays the engine's, and so do all dialogs of
// a view that a web driver controls. Attach before the other
// navigation hooks: it must see every navigation decision, also those a hook answers itself. A
// key that leaves a dialog acts through the window's keys, which `keys` asks of their owner (null
// while the window has none).
ViewObject<ScriptDialogs> attach_script_dialogs(GtkWindow* window, WebKitWebView* view,
                                                std::function<WindowKeys*()> keys);

}  // namespace quendal::gtk
