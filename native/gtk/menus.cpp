// Menu trees drawn as GTK 3 widgets: a menu bar at the top of a window's box, above the web
// view, and popup menus. The tree, not the widgets, holds the state; every widget drawn is
// recorded in the drawings, and a change edits only the widgets the drawings name for it
// (shell::MenuDrawings::steps), so that a call costs what it changed.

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
  // Borrowed: deleting the binding leaves the facilities alone, so they must outlive every widget
  // whose handler carries this pointer.
  NativeFacilities* facilities;
  MenuNodePtr node;
  std::string window_label;
};

// What the destroy handler of a bar or popup needs to find its record. The widget itself comes as
// the signal's argument and is compared with the recorded one.
struct WidgetBinding {
  NativeFacilities* facilities;
  std::string window_label;
};

// Takes ownership of `binding`: GLib deletes it, with its own type, once the handler is
// disconnected or the widget is finalized. It must come from `new` and serve a single connection.
template <typename Binding>
void connect_with(gpointer instance, const char* signal, GCallback callback, Binding* binding) {
  g_signal_connect_data(instance, signal, callback, binding,
                        +[](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags(0));
}

// What one drawing pass hands down through nested submenus. It holds borrowed pointers and is
// built anew for each bar, popup or change step.
struct RenderContext {
  NativeFacilities* facilities;
  std::string window_label;
  GtkAccelGroup* accelerators;  // null for popups: accelerators are only shown there
  GtkWidget* owner;             // the menu bar or popup drawn into
  shell::MenuDrawings* drawings;
  shell::IconCache* icons;
};

// The label child of an item: an accel label that shows the accelerator, after the icon if any.
GtkWidget* item_with_label(GtkWidget* item, const MenuNode& node, const RenderContext& context) {
  GtkWidget* label = gtk_accel_label_new(shell::mnemonic_label(shell::shown_menu_text(node)).c_str());
  gtk_label_set_use_underline(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  // Ties the label to the item's accelerators, so that a key added later with
  // gtk_widget_add_accelerator shows up in it.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  if (node.icon) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    auto icon = pixbuf_of(*context.icons->icon(node.icon, shell::kMenuIconSize));
    // The image takes its own reference to the pixbuf, so `icon` may let go of its own at the end
    // of this block.
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(icon.get()), FALSE, FALSE, 0);
    // The label must be packed last: label_of finds it as the last child of the box.
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  return label;
}

// The label an item_with_label put in an item.
GtkLabel* label_of(GtkWidget* item) {
  // Without an icon the label is the item's direct child; with one it is the last child of a box.
  // A separator has no child and gives null.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_BOX(child)) {
    GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
    GList* last = g_list_last(parts);
    child = last ? GTK_WIDGET(last->data) : nullptr;
    g_list_free(parts);
  }
  return child && GTK_IS_LABEL(child) ? GTK_LABEL(child) : nullptr;
}

// In a menu bar the key is registered with the window's group and really activates the item; in a
// popup it is only written beside the label.
void add_accelerator(GtkWidget* item, GtkWidget* label, const MenuNode& node, const RenderContext& context) {
  if (!node.accelerator) return;
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(node.accelerator->gtk_text().c_str(), &key, &modifiers);
  // GTK reports text it cannot parse as key 0; the item is then drawn without an accelerator.
  if (key == 0) return;
  if (context.accelerators) {
    // The key emits the same "activate" signal as a click, so both end in on_item_activate.
    gtk_widget_add_accelerator(item, "activate", context.accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  } else {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
  }
}

// Declared ahead because render_item fills submenus with it, and it calls render_item for each
// child.
void fill_shell(GtkMenuShell* shell, const MenuNode& menu, const RenderContext& context);

// The drawing of `node` by `item` is recorded until the item goes.
void record(GtkWidget* item, GtkWidget* shell, const MenuNodePtr& node, const RenderContext& context) {
  context.drawings->add({node, item, shell, context.owner});
  g_signal_connect(item, "destroy", G_CALLBACK(NativeFacilities::on_drawing_destroy), context.facilities);
}

// Builds the widget for one node, with all its descendants for a submenu, and leaves showing and
// inserting it to the caller. Null means that the node draws nothing, and callers skip it.
GtkWidget* render_item(const MenuNodePtr& node, const RenderContext& context) {
  if (!shell::draws_widget(*node)) return nullptr;
  if (node->kind == MenuKind::Predefined && node->predefined == Predefined::Separator) {
    // A separator is returned without being recorded, so the drawings hold no widget for it; it
    // can still be removed by its position in the shell.
    return gtk_separator_menu_item_new();
  }
  GtkWidget* item = node->kind == MenuKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* label = item_with_label(item, *node, context);
  gtk_widget_set_sensitive(item, node->enabled);
  if (node->kind == MenuKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    if (context.accelerators) gtk_menu_set_accel_group(GTK_MENU(submenu), context.accelerators);
    // Filling recurses, so the items inside a submenu are recorded before the submenu's own item.
    // That item returns below without an "activate" handler: opening a submenu never reaches
    // activate_item.
    fill_shell(GTK_MENU_SHELL(submenu), *node, context);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    record(item, submenu, node, context);
    return item;
  }
  // Setting the state emits "activate": it is set before the handler is connected.
  if (node->kind == MenuKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
  add_accelerator(item, label, *node, context);
  connect_with(item, "activate", G_CALLBACK(NativeFacilities::on_item_activate),
               new ItemBinding{context.facilities, node, context.window_label});
  record(item, nullptr, node, context);
  return item;
}

// Each item is shown before it joins the shell: a widget shown among siblings restyles them.
void fill_shell(GtkMenuShell* shell, const MenuNode& menu, const RenderContext& context) {
  for (const auto& child : menu.children) {
    // Nodes that draw nothing leave no gap: if the second of three children is not drawn, the
    // third becomes the widget at position 1.
    if (GtkWidget* item = render_item(child, context)) {
      gtk_widget_show_all(item);
      gtk_menu_shell_append(shell, item);
    }
  }
}

// The widget at `index` among the children of `shell`, or null.
GtkWidget* child_at(GtkWidget* shell, std::size_t index) {
  // GTK returns a fresh list that the caller frees; the widgets in it still belong to the shell.
  // An index past the end gives null.
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  auto* child = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
  g_list_free(children);
  return child;
}

// The widget must have a parent, which the Redraw step checks first. A widget missing from the
// list counts as position 0.
std::size_t index_in_parent(GtkWidget* widget) {
  GList* siblings = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(widget)));
  const gint index = g_list_index(siblings, widget);
  g_list_free(siblings);
  return index < 0 ? 0 : static_cast<std::size_t>(index);
}

// Null means that the action is not an editing command; perform then goes on to the window
// actions.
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

// Returns at once, without waiting for an answer: any response destroys the dialog. Empty fields
// are not set, so GTK's defaults stay for them.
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
  std::vector<const char*> authors;
  for (const auto& author : about.authors) authors.push_back(author.c_str());
  // GTK expects a null-terminated array. It copies the strings during the call, so the pointers
  // into `about.authors` need not last longer.
  authors.push_back(nullptr);
  if (!about.authors.empty()) gtk_about_dialog_set_authors(info, authors.data());
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

}  // namespace

NativeFacilities::~NativeFacilities() = default;

void NativeFacilities::on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* binding = static_cast<ItemBinding*>(data);
  guarded("a menu item", [&] { binding->facilities->activate_item(binding->node, binding->window_label); });
}

void NativeFacilities::on_bar_destroy(GtkWidget* bar, gpointer data) {
  guarded("NativeFacilities::on_bar_destroy", [&] {
    const auto* binding = static_cast<WidgetBinding*>(data);
    binding->facilities->forget_menu_bar(binding->window_label, bar);
  });
}

void NativeFacilities::on_popup_destroy(GtkWidget* menu, gpointer data) {
  guarded("NativeFacilities::on_popup_destroy", [&] {
    const auto* binding = static_cast<WidgetBinding*>(data);
    binding->facilities->forget_popup(binding->window_label, menu);
  });
}

void NativeFacilities::on_drawing_destroy(GtkWidget* widget, gpointer data) {
  guarded("a menu widget", [&] { static_cast<NativeFacilities*>(data)->drawings_.forget(widget); });
}

// A null `menu` takes the window's bar away, which also succeeds when there is none. Any other
// menu creates the record if needed and draws a whole new bar.
Result<void> NativeFacilities::set_window_menu(std::string_view window_label, MenuNodePtr menu) {
  const auto parts = lookup_(window_label);
  if (!parts.window || !parts.box) return Failure{"window not found"};
  const std::string label(window_label);
  auto found = menu_bars_.find(label);
  if (!menu) {
    if (found != menu_bars_.end()) {
      // The bar is copied out because erasing invalidates `found`. The record goes before the
      // widget, so the destroy handler finds nothing left to erase.
      GtkWidget* bar = found->second.bar;
      gtk_window_remove_accel_group(found->second.window, found->second.accelerators.get());
      menu_bars_.erase(found);
      gtk_widget_destroy(bar);
    }
    return {};
  }
  // A new record starts without a bar or accelerator group; fill_menu_bar takes these nulls to
  // mean that there is nothing old to remove.
  if (found == menu_bars_.end()) found = menu_bars_.emplace(label, MenuBar{nullptr, nullptr, parts.window, {}}).first;
  found->second.menu = std::move(menu);
  fill_menu_bar(label, found->second, parts.box);
  return {};
}

shell::MenuNodePtr NativeFacilities::window_menu(std::string_view window_label) {
  const auto found = menu_bars_.find(window_label);
  return found == menu_bars_.end() ? nullptr : found->second.menu;
}

// A new bar is filled before it joins the window and the old one leaves it first: widgets
// added to or taken from a shown bar restyle their shown siblings, which for a bar of thousands
// of items costs the square of their number.
void NativeFacilities::fill_menu_bar(const std::string& label, MenuBar& record, GtkBox* box) {
  // The old group leaves the window first, so that keys of the previous menu stop working and none
  // is registered twice.
  if (record.accelerators) gtk_window_remove_accel_group(record.window, record.accelerators.get());
  record.accelerators = base::g_object_ptr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(record.window, record.accelerators.get());
  // The record names the new bar before the old one is destroyed. The old bar's destroy handler
  // then sees a different widget in forget_menu_bar and leaves the record in place.
  GtkWidget* old = std::exchange(record.bar, gtk_menu_bar_new());
  fill_shell(GTK_MENU_SHELL(record.bar), *record.menu,
             RenderContext{this, label, record.accelerators.get(), record.bar, &drawings_, &icons_});
  // The root menu has no item of its own: its drawing names the bar as both shell and owner,
  // through which changes to top-level entries reach it.
  drawings_.add({record.menu, nullptr, record.bar, record.bar});
  connect_with(record.bar, "destroy", G_CALLBACK(on_bar_destroy), new WidgetBinding{this, label});
  g_signal_connect(record.bar, "destroy", G_CALLBACK(on_drawing_destroy), this);
  gtk_widget_show_all(record.bar);
  if (old) {
    // Removing the bar from the box drops the box's reference, which could be the last one; this
    // one keeps the bar alive until it has been destroyed.
    g_object_ref(old);
    gtk_container_remove(GTK_CONTAINER(box), old);
    gtk_widget_destroy(old);
    g_object_unref(old);
  }
  gtk_box_pack_start(box, record.bar, FALSE, FALSE, 0);
  // Packing puts the bar after the box's existing children, so it is moved to the front to sit
  // above the web view.
  gtk_box_reorder_child(box, record.bar, 0);
}

void NativeFacilities::menu_changed(const shell::MenuChange& change) {
  for (const auto& step : drawings_.steps(change)) apply(step);
}

void NativeFacilities::apply(const shell::MenuDrawings::Step& step) {
  using Do = shell::MenuDrawings::Step::Do;
  // The drawings hand widgets back as const pointers, while GTK's calls need mutable ones.
  auto* owner = const_cast<GtkWidget*>(static_cast<const GtkWidget*>(step.at.owner));
  auto* shell = const_cast<GtkWidget*>(static_cast<const GtkWidget*>(step.at.shell));
  auto* item = const_cast<GtkWidget*>(static_cast<const GtkWidget*>(step.at.item));
  // The bar or popup the widgets belong to gives the window and the accelerators.
  std::optional<RenderContext> context;
  for (auto& [label, record] : menu_bars_) {
    if (record.bar == owner) context = RenderContext{this, label, record.accelerators.get(), owner, &drawings_, &icons_};
  }
  for (auto& [label, popup] : popups_) {
    if (popup == owner) context = RenderContext{this, label, nullptr, owner, &drawings_, &icons_};
  }
  // The owner is no longer a recorded bar or popup, so there is nothing to edit.
  if (!context) return;
  const auto draw_at = [&](GtkWidget* into, std::size_t index) {
    if (GtkWidget* drawn = render_item(step.node, *context)) {
      gtk_widget_show_all(drawn);
      gtk_menu_shell_insert(GTK_MENU_SHELL(into), drawn, static_cast<gint>(index));
    }
  };
  switch (step.what) {
    case Do::Insert:
      draw_at(shell, step.index);
      return;
    case Do::Remove:
      // Destroying the child also takes it out of the shell, and its destroy handler, if it was
      // recorded, forgets the drawing.
      if (GtkWidget* child = child_at(shell, step.index)) gtk_widget_destroy(child);
      return;
    case Do::Relabel:
      if (GtkLabel* label = label_of(item)) {
        // Only the text changes: the icon, the accelerator and the underline setting of the label
        // stay.
        gtk_label_set_label(label, shell::mnemonic_label(shell::shown_menu_text(*step.node)).c_str());
      }
      return;
    case Do::Sensitivity:
      gtk_widget_set_sensitive(item, step.node->enabled);
      return;
    case Do::Check:
      if (GTK_IS_CHECK_MENU_ITEM(item)) {
        // Changing the state emits "activate" before the call returns. The flag makes
        // activate_item ignore it; otherwise following a state would count as the user choosing
        // the item.
        syncing_checks_ = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), step.node->checked);
        syncing_checks_ = false;
      }
      return;
    case Do::Redraw: {
      GtkWidget* parent = gtk_widget_get_parent(item);
      if (!parent) return;
      // The new widget takes the old one's place before that goes: with the old item at 2, the new
      // one is inserted at 2, the old one moves to 3 and is then destroyed.
      draw_at(parent, index_in_parent(item));
      gtk_widget_destroy(item);
      return;
    }
  }
}

// Opens `menu`, which must not be null, over a window that is on screen. Closing a GtkMenu only
// hides it, so the widget stays recorded until the next popup for the same window replaces it.
Result<void> NativeFacilities::popup_menu(std::string_view window_label, MenuNodePtr menu,
                                          std::optional<shell::PopupAt> at) {
  const auto parts = lookup_(window_label);
  if (!parts.window) return Failure{"window not found"};
  GtkWidget* window = GTK_WIDGET(parts.window);
  GdkWindow* surface = gtk_widget_get_window(window);
  if (!surface || !gtk_widget_get_mapped(window)) return Failure{"the window is not shown"};
  const std::string label(window_label);
  // Destroying the earlier popup runs on_popup_destroy, which erases its entry, so `previous` must
  // not be used afterwards.
  if (const auto previous = popups_.find(label); previous != popups_.end()) gtk_widget_destroy(previous->second);

  GtkWidget* popup = gtk_menu_new();
  fill_shell(GTK_MENU_SHELL(popup), *menu, RenderContext{this, label, nullptr, popup, &drawings_, &icons_});
  drawings_.add({menu, nullptr, popup, popup});
  gtk_menu_attach_to_widget(GTK_MENU(popup), window, nullptr);
  connect_with(popup, "destroy", G_CALLBACK(on_popup_destroy), new WidgetBinding{this, label});
  g_signal_connect(popup, "destroy", G_CALLBACK(on_drawing_destroy), this);
  popups_[label] = popup;
  gtk_widget_show_all(popup);
  if (at) {
    // GTK positions are in logical pixels. A physical position of (301, 150) at scale 2 becomes
    // (150, 75), the fraction being cut off; logical positions are divided by 1.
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

void NativeFacilities::forget_menu_bar(const std::string& window_label, GtkWidget* bar) {
  const auto found = menu_bars_.find(window_label);
  // Erases only while the record still names this bar: when a bar is replaced, the old one is
  // destroyed after the record has moved on to the new one.
  if (found != menu_bars_.end() && found->second.bar == bar) menu_bars_.erase(found);
}

void NativeFacilities::forget_popup(const std::string& window_label, GtkWidget* menu) {
  const auto found = popups_.find(window_label);
  if (found != popups_.end() && found->second == menu) popups_.erase(found);
}

// Every chosen item ends here, by click or by key. A predefined item first performs its built-in
// action and is then activated like the others.
void NativeFacilities::activate_item(const MenuNodePtr& node, const std::string& window_label) {
  if (syncing_checks_) return;
  if (node->kind == MenuKind::Predefined) perform(*node, window_label);
  shell::activate(*node, state_.resources);
  // Other drawings of a check item follow its new state once this activation is over.
  if (node->kind == MenuKind::Check) {
    // The posted call holds the node but only a plain `this`, so the facilities must still exist
    // when the loop runs it.
    post_to_main([this, node] { menu_changed({shell::MenuChange::What::Checked, node, 0, 0, nullptr}); });
  }
}

// Editing commands go to the web view and need no window; the actions after them do nothing when
// the window is gone.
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
    // The label is captured instead of the window pointer, so a window closed in the meantime
    // leaves no dangling pointer here. The command's result is dropped.
    post_to_main([this, window_label, command] {
      (void)window_command_(window_label, command, nlohmann::json::object());
    });
  };
  using WindowAction = bridge::WindowAction;
  switch (action) {
    case Predefined::Minimize: return window_command(WindowAction::Minimize);
    // Choosing the item again undoes it, since the command toggles.
    case Predefined::Maximize: return window_command(WindowAction::ToggleMaximize);
    case Predefined::Hide: return window_command(WindowAction::Hide);
    case Predefined::CloseWindow: return window_command(WindowAction::Close);
    case Predefined::Quit:
      post_to_main([this] { quit_(); });
      return;
    case Predefined::About:
      show_about(parts.window, node.about);
      return;
    case Predefined::Fullscreen: {
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(parts.window));
      // The state is read from GDK, not from a flag kept here, so a change made by the window
      // manager counts too. A window without a surface yet counts as not fullscreen.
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
