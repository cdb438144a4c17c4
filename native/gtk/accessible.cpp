/*
 * Sets what assistive technology reads on the ATK object GTK keeps for each widget; that object is
 * borrowed, so nothing is unreferenced here.
 */
#include "gtk/accessible.hpp"

namespace quendal::gtk {

void set_accessible_name(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

void set_accessible_description(GtkWidget* widget, const char* description) {
  atk_object_set_description(gtk_widget_get_accessible(widget), description);
}

void set_accessible_role(GtkWidget* widget, AtkRole role) {
  atk_object_set_role(gtk_widget_get_accessible(widget), role);
}

void relate_accessibles(GtkWidget* described, GtkWidget* description) {
  AtkObject* from = gtk_widget_get_accessible(described);
  AtkObject* to = gtk_widget_get_accessible(description);
  // An ATK relation points one way, so each object gets its own half of the pair.
  atk_object_add_relationship(from, ATK_RELATION_DESCRIBED_BY, to);
  atk_object_add_relationship(to, ATK_RELATION_DESCRIPTION_FOR, from);
}

}  // namespace quendal::gtk
