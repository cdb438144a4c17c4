#pragma once
// Typed work that survives a crash of the page's process (shell::TypedWork): the page-side
// scripts in a world of their own, the restore after the crash reload, and the bar that says
// so with "Clear".

#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>

#include "gtk/view_object.hpp"

namespace quendal::gtk {

// The typed work of one web view (typed_work.cpp).
class TypedWork;
void free_view_object(TypedWork* work);

// Keeps what the user types into the pages of `view` at `erp_origin` for as long as the answer
// lives.
ViewObject<TypedWork> attach_typed_work(WebKitWebView* view, const std::string& erp_origin);

// For the engine tests only: how many fields of the view's page are kept.
std::size_t typed_fields_for_tests(const TypedWork* work);
// For the engine tests only: the bar shown after a restore, or null (transfer none).
GtkWidget* restored_bar_for_tests(const TypedWork* work);

}  // namespace quendal::gtk
