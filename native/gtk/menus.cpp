// Menu trees drawn as GTK 3 widgets: a menu bar at the top of a window's box, above the web
// view, and popup menus. Widgets are drawn again from the tree whenever it changes; the tree,
// not the widgets, holds the state.

#include "gtk/facilities.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/guard.hpp"

namespace quendal::gtk {
namespace {

using shell::MenuKind;
using shell::MenuNode;
using shell::MenuNodePtr;
using shell::Predefined;

// What an item's widget carries: the node it draws and the window it acts in.
struct ItemBinding {
  NativeFacilities* facilities;
  // The tree's own node rather than a copy, so that activating the widget acts on the state that
  // the next drawing reads.
  MenuNodePtr node;
  std::string window_label;
};

// What the destroy handler of a bar or popup needs to drop its record. The label is held by value,
// because the record may already be gone when the handler runs.
struct WidgetBinding {
  NativeFacilities* facilities;
  std::string window_label;
};

// Takes ownership of `binding`: GLib deletes it together with the signal connection, at the latest
// when the instance goes. Callers pass a fresh one for each connection and do not free it.
template <typename Binding>
void connect_with(gpointer instance, const char* signal, GCallback callback, Binding* binding) {
  g_signal_connect_data(instance, signal, callback, binding,
                        +[](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags(0));
}

// Handed down unchanged through the submenus, so a nested item acts in the same window and joins
// the same accelerator group as its parents.
struct RenderContext {
  NativeFacilities* facilities;
  std::string window_label;
  GtkAccelGroup* accelerators;  // null for popups: accelerators are only shown there
};

// The label child of an item: an accel label that shows the accelerator, after the icon if any.
GtkWidget* item_with_label(GtkWidget* item, const MenuNode& node) {
  GtkWidget* label = gtk_accel_label_new(shell::mnemonic_label(shell::shown_menu_text(node)).c_str());
  gtk_label_set_use_underline(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  if (node.icon) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    auto pixbuf = pixbuf_of(*node.icon);
    // Icons are forced to 16 by 16 whatever their proportions. The image widget takes its own
    // reference, so both pixbufs can be released at the end of this block.
    auto scaled = base::g_object_ptr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(pixbuf.get(), 16, 16, GDK_INTERP_BILINEAR));
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled.get()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  // Returned because with an icon the label sits inside a box and is no longer the item's direct
  // child, yet add_accelerator may still have to write to it.
  return label;
}

void add_accelerator(GtkWidget* item, GtkWidget* label, const MenuNode& node, const RenderContext& context) {
  if (!node.accelerator) return;
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(node.accelerator->gtk_text().c_str(), &key, &modifiers);
  // GTK reports text it cannot parse as key 0; the item is then drawn without an accelerator. Text
  // such as "<Control>s" gives the key s with the control mask.
  if (key == 0) return;
  // In a menu bar the key emits "activate" on the item, so a shortcut takes the same path as a
  // click, and the label finds the key through its accel widget. A popup has no group: the text is
  // put on the label by hand and the key triggers nothing.
  if (context.accelerators) {
    gtk_widget_add_accelerator(item, "activate", context.accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  } else {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
  }
}

// Declared ahead because it and render_item call each other, going one submenu level deeper each
// round.
void fill_shell(GtkMenuShell* shell, const MenuNode& menu, const RenderContext& context);

// Returns a new widget for the caller to put into a menu shell, or null for an entry that is not
// drawn here.
GtkWidget* render_item(const MenuNodePtr& node, const RenderContext& context) {
  if (node->kind == MenuKind::Predefined) {
    switch (node->predefined) {
      case Predefined::Separator:
        return gtk_separator_menu_item_new();
      case Predefined::HideOthers:
      case Predefined::ShowAll:
      case Predefined::Services:
      case Predefined::BringAllToFront:
        return nullptr;  // entries of another desktop's application menu
      default:
        break;
    }
  }
  GtkWidget* item = node->kind == MenuKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* label = item_with_label(item, *node);
  gtk_widget_set_sensitive(item, node->enabled);
  // A submenu returns before the accelerator and the "activate" handler are added, so opening one
  // does not reach activate_item.
  if (node->kind == MenuKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    if (context.accelerators) gtk_menu_set_accel_group(GTK_MENU(submenu), context.accelerators);
    fill_shell(GTK_MENU_SHELL(submenu), *node, context);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  // Setting the state emits "activate": it is set before the handler is connected.
  if (node->kind == MenuKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
  add_accelerator(item, label, *node, context);
  connect_with(item, "activate", G_CALLBACK(NativeFacilities::on_item_activate),
               new ItemBinding{context.facilities, node, context.window_label});
  return item;
}

// Appends in tree order and leaves out children that render to null: Copy, Services, Quit gives
// two items, Copy and Quit.
void fill_shell(GtkMenuShell* shell, const MenuNode& menu, const RenderContext& context) {
  for (const auto& child : menu.children) {
    if (GtkWidget* item = render_item(child, context)) gtk_menu_shell_append(shell, item);
  }
}

// The list is GTK's copy, so destroying a child, which takes it out of the container, does not
// disturb the walk. Freeing the list frees its links, not the widgets.
void remove_children(GtkContainer* container) {
  GList* children = gtk_container_get_children(container);
  for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
}

// Null means that `action` is no editing command; perform relies on this to tell work for the web
// view from work for the window.
const char* editing_command(Predefined action) {
  switch (action) {
    case Predefined::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case Predefined::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case Predefined::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case Predefined::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case Predefined::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case Predefined::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    default: return nullptr;
  }
}

void show_about(GtkWindow* parent, const shell::AboutMetadata& about) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* info = GTK_ABOUT_DIALOG(dialog);
  if (!about.name.empty()) gtk_about_dialog_set_program_name(info, about.name.c_str());
  if (!about.version.empty()) gtk_about_dialog_set_version(info, about.version.c_str());
  if (!about.comments.empty()) gtk_about_dialog_set_comments(info, about.comments.c_str());
  if (!about.copyright.empty()) gtk_about_dialog_set_copyright(info, about.copyright.c_str());
  if (!about.license.empty()) gtk_about_dialog_set_license(info, about.license.c_str());
  if (!about.website.empty()) gtk_about_dialog_set_website(info, about.website.c_str());
  if (!about.website_label.empty()) gtk_about_dialog_set_website_label(info, about.website_label.c_str());
  // The array borrows the strings of `about` and must end in null. GTK copies the list, so the
  // array may go after the call.
  std::vector<const char*> authors;
  for (const auto& author : about.authors) authors.push_back(author.c_str());
  authors.push_back(nullptr);
  if (!about.authors.empty()) gtk_about_dialog_set_authors(info, authors.data());
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  // No nested loop waits for the dialog: it is shown, this function returns, and any response,
  // closing included, destroys it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

}  // namespace

NativeFacilities::~NativeFacilities() = default;

void NativeFacilities::on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* binding = static_cast<ItemBinding*>(data);
  guarded("a menu item", [&] { binding->facilities->activate_item(binding->node, binding->window_label); });
}

// Also runs when the bar goes down with its window, which is how the record of a closed window
// gets removed.
void NativeFacilities::on_bar_destroy(GtkWidget* bar, gpointer data) {
  const auto* binding = static_cast<WidgetBinding*>(data);
  binding->facilities->forget_menu_bar(binding->window_label, bar);
}

void NativeFacilities::on_popup_destroy(GtkWidget* menu, gpointer data) {
  const auto* binding = static_cast<WidgetBinding*>(data);
  binding->facilities->forget_popup(binding->window_label, menu);
}

// Handles three cases: a null menu takes the bar away (and succeeds if there is none), a first
// menu creates the bar, and a later one refills the existing bar.
Result<void> NativeFacilities::set_window_menu(std::string_view window_label, MenuNodePtr menu) {
  const auto parts = lookup_(window_label);
  if (!parts.window || !parts.box) return Failure{"window not found"};
  const std::string label(window_label);
  auto found = menu_bars_.find(label);
  if (!menu) {
    if (found != menu_bars_.end()) {
      // The order matters. The accelerator group leaves the window while the record still holds
      // it, and the record is erased before the bar is destroyed: otherwise on_bar_destroy would
      // erase it first and leave `found` dangling. The pointer is saved because erasing
      // invalidates `found`.
      GtkWidget* bar = found->second.bar;
      gtk_window_remove_accel_group(found->second.window, found->second.accelerators.get());
      menu_bars_.erase(found);
      gtk_widget_destroy(bar);
    }
    return {};
  }
  if (found == menu_bars_.end()) {
    GtkWidget* bar = gtk_menu_bar_new();
    gtk_box_pack_start(parts.box, bar, FALSE, FALSE, 0);
    // Packing appends the bar after the existing children, so it is moved to position 0 to sit
    // above the web view.
    gtk_box_reorder_child(parts.box, bar, 0);
    connect_with(bar, "destroy", G_CALLBACK(on_bar_destroy), new WidgetBinding{this, label});
    found = menu_bars_.emplace(label, MenuBar{nullptr, bar, parts.window, {}}).first;
  }
  found->second.menu = std::move(menu);
  fill_menu_bar(label, found->second);
  return {};
}

shell::MenuNodePtr NativeFacilities::window_menu(std::string_view window_label) {
  const auto found = menu_bars_.find(window_label);
  return found == menu_bars_.end() ? nullptr : found->second.menu;
}

// Redraws the whole bar from `record.menu`, which must not be null. The bar widget stays; its
// items and the accelerator group are replaced, so shortcuts of the discarded items go with the
// old group. That group has to leave the window before the record lets go of it; on the first fill
// there is none.
void NativeFacilities::fill_menu_bar(const std::string& label, MenuBar& record) {
  if (record.accelerators) gtk_window_remove_accel_group(record.window, record.accelerators.get());
  record.accelerators = base::g_object_ptr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(record.window, record.accelerators.get());
  remove_children(GTK_CONTAINER(record.bar));
  fill_shell(GTK_MENU_SHELL(record.bar), *record.menu, RenderContext{this, label, record.accelerators.get()});
  // GTK 3 widgets start hidden, so the new items have to be shown after each fill.
  gtk_widget_show_all(record.bar);
}

// Redraws every window's bar, whether or not its own tree changed. An open popup keeps its
// drawing.
void NativeFacilities::menus_changed() {
  for (auto& [label, record] : menu_bars_) fill_menu_bar(label, record);
}

// Shows `menu`, which must not be null, at a given point or at the pointer. It returns once the
// popup is requested and does not wait for a choice.
Result<void> NativeFacilities::popup_menu(std::string_view window_label, MenuNodePtr menu,
                                          std::optional<shell::PopupAt> at) {
  const auto parts = lookup_(window_label);
  if (!parts.window) return Failure{"window not found"};
  GtkWidget* window = GTK_WIDGET(parts.window);
  GdkWindow* surface = gtk_widget_get_window(window);
  if (!surface || !gtk_widget_get_mapped(window)) return Failure{"the window is not shown"};
  const std::string label(window_label);
  // Keeps one popup for each window. Destroying the old one runs on_popup_destroy, which erases
  // this entry, so `previous` must not be used afterwards.
  if (const auto previous = popups_.find(label); previous != popups_.end()) gtk_widget_destroy(previous->second);

  GtkWidget* popup = gtk_menu_new();
  fill_shell(GTK_MENU_SHELL(popup), *menu, RenderContext{this, label, nullptr});
  // Attaching makes GTK destroy the popup along with the window, which also clears its entry
  // through the handler below.
  gtk_menu_attach_to_widget(GTK_MENU(popup), window, nullptr);
  connect_with(popup, "destroy", G_CALLBACK(on_popup_destroy), new WidgetBinding{this, label});
  popups_[label] = popup;
  gtk_widget_show_all(popup);
  if (at) {
    // GTK places menus in logical pixels, so a physical position is divided by the scale factor:
    // 301 at scale 2 becomes 150, with the fraction cut off. The menu's top left corner goes to
    // that point.
    const double scale = at->physical ? gtk_widget_get_scale_factor(window) : 1.0;
    const GdkRectangle rect{static_cast<int>(at->x / scale), static_cast<int>(at->y / scale), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
  }
  return {};
}

GtkWidget* NativeFacilities::menu_bar(std::string_view window_label) const {
  const auto found = menu_bars_.find(window_label);
  return found == menu_bars_.end() ? nullptr : found->second.bar;
}

GtkWidget* NativeFacilities::popup(std::string_view window_label) const {
  const auto found = popups_.find(window_label);
  return found == popups_.end() ? nullptr : found->second;
}

// The widget is compared as well as the label, so the destruction of an older bar cannot remove
// the record of one that has taken its place. When set_window_menu has already erased the record,
// nothing is found and nothing happens.
void NativeFacilities::forget_menu_bar(const std::string& window_label, GtkWidget* bar) {
  const auto found = menu_bars_.find(window_label);
  if (found != menu_bars_.end() && found->second.bar == bar) menu_bars_.erase(found);
}

void NativeFacilities::forget_popup(const std::string& window_label, GtkWidget* menu) {
  const auto found = popups_.find(window_label);
  if (found != popups_.end() && found->second == menu) popups_.erase(found);
}

// The redraw for a check item is posted because it destroys the items of the bars, possibly
// including the one whose signal is being handled now.
void NativeFacilities::activate_item(const MenuNodePtr& node, const std::string& window_label) {
  if (node->kind == MenuKind::Predefined) perform(*node, window_label);
  shell::activate(*node, state_.resources);
  // Other drawings of a check item follow its new state once this activation is over.
  if (node->kind == MenuKind::Check) post_to_main([this] { menus_changed(); });
}

// Editing commands go to the web view and need no window; the other actions stop here when the
// label has no window.
void NativeFacilities::perform(const MenuNode& node, const std::string& window_label) {
  const auto action = node.predefined;
  const auto parts = lookup_(window_label);
  if (const char* command = editing_command(action)) {
    if (parts.view) webkit_web_view_execute_editing_command(parts.view, command);
    return;
  }
  if (!parts.window) return;
  // Window actions run after the menu has finished its own handling of the activation.
  const auto window_command = [this, window_label](bridge::WindowAction command) {
    // The label and command are captured by value, since the work runs from the loop after perform
    // has returned.
    post_to_main([this, window_label, command] {
      (void)host_.window_command(window_label, command, nlohmann::json::object());
    });
  };
  using WindowAction = bridge::WindowAction;
  switch (action) {
    case Predefined::Minimize: return window_command(WindowAction::Minimize);
    case Predefined::Maximize: return window_command(WindowAction::ToggleMaximize);
    case Predefined::Hide: return window_command(WindowAction::Hide);
    case Predefined::CloseWindow: return window_command(WindowAction::Close);
    case Predefined::Quit:
      post_to_main([this] { quit_(); });
      return;
    case Predefined::About:
      show_about(parts.window, node.about);
      return;
    // Toggles from the state GDK reports for the window, not from a flag kept here. A window
    // without a GdkWindow yet counts as not fullscreen, so it is asked to become so.
    case Predefined::Fullscreen: {
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(parts.window));
      const bool fullscreen = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
      if (fullscreen) {
        gtk_window_unfullscreen(parts.window);
      } else {
        gtk_window_fullscreen(parts.window);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace quendal::gtk
