#pragma once
// Names, descriptions, roles and relations that screen readers read, set on a widget's ATK
// object. GTK 3 names most widgets from their labels; these are for widgets without words of
// their own (icon buttons, an entry with a placeholder) and for what changes while one is
// focused.

#include <gtk/gtk.h>

namespace quendal::gtk {

void set_accessible_name(GtkWidget* widget, const char* name);
// A description change of the focused widget is read out by screen readers.
void set_accessible_description(GtkWidget* widget, const char* description);
void set_accessible_role(GtkWidget* widget, AtkRole role);
// `described` is described by (and labelled with the help of) `description`.
void relate_accessibles(GtkWidget* described, GtkWidget* description);

}  // namespace quendal::gtk
