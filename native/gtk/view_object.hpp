#pragma once
// A per-view object of the glue (recovery, the resend question, sign-in, …) as its owner holds it:
// a unique pointer whose deleter first disconnects every handler the object connected to its web
// view, then frees it. The view can outlive the object (a reference such as the print dialog's
// keeps it), and no signal of the view may reach a freed object. The class of each such object
// lives in its own .cpp file, which defines `free_view_object` for it.

#include <glib-object.h>

#include <memory>

namespace quendal::gtk {

template <class T>
struct ViewObjectEnd {
  GObject* view = nullptr;  // alive while the object is: the owner holds a reference to it

  void operator()(T* object) const {
    if (view) g_signal_handlers_disconnect_by_data(view, object);
    free_view_object(object);
  }
};

template <class T>
using ViewObject = std::unique_ptr<T, ViewObjectEnd<T>>;

// Wraps a new object whose handlers on `view` have `object` as their data.
template <class T>
ViewObject<T> own_view_object(T* object, gpointer view) {
  return ViewObject<T>(object, ViewObjectEnd<T>{G_OBJECT(view)});
}

}  // namespace quendal::gtk
