#pragma once
// The user data of a window's or a web view's signal handlers: the part that serves the signal
// and the label of the window or web view it came from. Each connection holds a binding of its
// own, deleted when the handler is disconnected (with the widget, at the latest).

#include <glib-object.h>

#include <string>

namespace quendal::gtk {

template <typename Part>
struct Bound {
  Part* part;
  std::string label;

  static void release(gpointer binding, GClosure*) { delete static_cast<Bound*>(binding); }
};

// Connects `handler`, a static member of `Part`, with a binding of `part` and `label`.
template <typename Part>
void connect_bound(gpointer instance, const char* signal, GCallback handler, Part* part, const std::string& label) {
  g_signal_connect_data(instance, signal, handler, new Bound<Part>{part, label}, &Bound<Part>::release,
                        GConnectFlags(0));
}

// The binding a handler of `Part` was connected with.
template <typename Part>
const Bound<Part>& bound(gpointer binding) {
  return *static_cast<const Bound<Part>*>(binding);
}

}  // namespace quendal::gtk
