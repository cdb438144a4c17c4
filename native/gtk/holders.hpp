#pragma once
// RAII holders for the engine's and the toolkit's boxed types, in the style of base/gobject.hpp.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/gobject.hpp"

namespace quendal::gtk {

using user_script_ptr = base::ref_ptr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;
using target_list_ptr = base::ref_ptr<GtkTargetList, gtk_target_list_ref, gtk_target_list_unref>;
using application_info_ptr =
    base::ref_ptr<WebKitApplicationInfo, webkit_application_info_ref, webkit_application_info_unref>;

}  // namespace quendal::gtk
