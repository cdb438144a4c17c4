/*
 * Makes the top-level GTK windows, each around one web view, and keeps their records by label.
 * Signals come back through handlers bound to that label, which turn them into window events for
 * the pages that listen; command() goes the other way and acts on a window. A close request passes
 * through close_requested(), where it may be held, and the destroy signal leads to destroyed(),
 * which drops the records and may end the run. create() depends on its order: record, signals,
 * show, web view, notices, keys, load.
 */
#include "gtk/windows.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <utility>

#include "gtk/bound.hpp"
#include "gtk/guard.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/portal.hpp"
#include "gtk/window_size.hpp"
#include "shell/color_scheme.hpp"
#include "shell/engine_rules.hpp"
#include "shell/window_commands.hpp"
#include "shell/window_events.hpp"

namespace quendal::gtk {
namespace {

int scale_of(GtkWidget* widget) { return gtk_widget_get_scale_factor(widget); }

#ifdef GDK_WINDOWING_WAYLAND
// Wayland draws no title bar of its own: the window gets a header bar with the usual buttons.
void add_header_bar(GtkWindow* window, const std::string& title) {
  if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return;
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), "menu:minimize,maximize,close");
  GtkWidget* event_box = gtk_event_box_new();
  gtk_widget_set_can_focus(event_box, FALSE);
  gtk_container_add(GTK_CONTAINER(event_box), header);
  // Shown now, as the window's show would: the starting size measures it.
  gtk_widget_show_all(event_box);
  gtk_window_set_titlebar(window, event_box);
}
#endif

// Either side alone turns a limit on and the other side is left open: a minimum width of 400 alone
// gives 400 x 0, a maximum width of 800 alone gives 800 x 32767 (G_MAXSHORT). With no limit
// configured the hint mask stays 0.
void set_size_limits(GtkWindow* window, const shell::WindowOptions& options) {
  GdkGeometry geometry{};
  int hints = 0;
  if (options.min_width || options.min_height) {
    geometry.min_width = static_cast<int>(options.min_width.value_or(0));
    geometry.min_height = static_cast<int>(options.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (options.max_width || options.max_height) {
    geometry.max_width = static_cast<int>(options.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(options.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

void start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  // The move drag wants the pointer in root coordinates, which this call gives. There is no button
  // event here to take the rest from, so the drag is begun for button 1 with the current time.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

// The shell's flags of the toolkit's window states.
shell::WindowStateFlags state_flags_of(GdkWindowState state) {
  namespace flag = shell::window_state;
  constexpr std::pair<GdkWindowState, flag::Flag> kFlags[] = {
      {GDK_WINDOW_STATE_WITHDRAWN, flag::withdrawn},
      {GDK_WINDOW_STATE_ICONIFIED, flag::minimized},
      {GDK_WINDOW_STATE_MAXIMIZED, flag::maximized},
      {GDK_WINDOW_STATE_STICKY, flag::sticky},
      {GDK_WINDOW_STATE_FULLSCREEN, flag::fullscreen},
      {GDK_WINDOW_STATE_ABOVE, flag::above},
      {GDK_WINDOW_STATE_BELOW, flag::below},
      {GDK_WINDOW_STATE_FOCUSED, flag::focused},
      {GDK_WINDOW_STATE_TILED, flag::tiled},
      {GDK_WINDOW_STATE_TOP_TILED, flag::top_tiled},
      {GDK_WINDOW_STATE_TOP_RESIZABLE, flag::top_resizable},
      {GDK_WINDOW_STATE_RIGHT_TILED, flag::right_tiled},
      {GDK_WINDOW_STATE_RIGHT_RESIZABLE, flag::right_resizable},
      {GDK_WINDOW_STATE_BOTTOM_TILED, flag::bottom_tiled},
      {GDK_WINDOW_STATE_BOTTOM_RESIZABLE, flag::bottom_resizable},
      {GDK_WINDOW_STATE_LEFT_TILED, flag::left_tiled},
      {GDK_WINDOW_STATE_LEFT_RESIZABLE, flag::left_resizable},
  };
  // Bits add up: a mask with MAXIMIZED and FOCUSED set gives flag::maximized | flag::focused. A
  // bit without a row in the table is dropped.
  shell::WindowStateFlags flags = 0;
  for (const auto& [bit, shell_flag] : kFlags) {
    if ((state & bit) != 0) flags |= shell_flag;
  }
  return flags;
}

}  // namespace

Result<void> Windows::create(const shell::WindowOptions& options) {
  // Refused before anything is built: windows_[options.label] below would hand back the existing
  // record, and its window pointer would be overwritten.
  if (windows_.count(options.label)) return Failure{"a window with the label `" + options.label + "` already exists"};

  // The portal answers on a thread of its own while the window is built; the answer is awaited
  // just before the show, and never past the query's time-out.
  auto color_scheme = ask_portal_color_scheme();

  GtkWidget* widget = gtk_application_window_new(application_);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_accept_focus(window, options.focus && options.focusable);
#ifdef GDK_WINDOWING_WAYLAND
  add_header_bar(window, options.title);
#endif

  gtk_window_set_default_size(window, 1, 1);
  const auto size = starting_window_size(window, options);  // a screen too small gets the most it holds
  gtk_window_resize(window, size.width, size.height);
  gtk_window_set_resizable(window, shell::resizable_at_creation(options));
  gtk_window_set_deletable(window, options.closable);
  set_size_limits(window, options);
  // A position needs both coordinates; with only x or only y the window manager places the window.
  if (options.x && options.y) gtk_window_move(window, static_cast<int>(*options.x), static_cast<int>(*options.y));
  if (options.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  // The box holds the page and the bars around it; the overlay above it lets a notice float over
  // the page's edge without changing the page's size.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(overlay), box);

  gtk_window_set_title(window, options.title.c_str());
  if (options.fullscreen) gtk_window_fullscreen(window);
  gtk_window_set_decorated(window, options.decorations);
  if (options.always_on_top) gtk_window_set_keep_above(window, TRUE);
  if (options.always_on_bottom) gtk_window_set_keep_below(window, TRUE);
  if (options.visible_on_all_workspaces) gtk_window_stick(window);

  // The record and the signals come before the show, which already brings configure and focus
  // events; on_configure_event() drops an event whose label it cannot find.
  auto& record = windows_[options.label];
  record.window = window;
  record.box = box;
  connect_signals(options.label, window);

  // With no answer the theme stays as it was. Applied before the show, a known scheme already
  // colors the first frame.
  if (auto scheme = color_scheme.wait()) apply_color_scheme(*scheme);

  if (options.visible) gtk_widget_show_all(widget);

  // Rows are packed, four bytes (red, green, blue, alpha) to a pixel: an icon 32 pixels wide has a
  // row stride of 128. An icon without pixels is skipped.
  if (!config_.default_icon.rgba.empty()) {
    // The pixels stay in the executable's constant data; the pixbuf only borrows them.
    auto icon = base::g_object_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        config_.default_icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, config_.default_icon.width,
        config_.default_icon.height, config_.default_icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(window, icon.get());
  }
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  if (options.maximized) {
    // Both calls sit in one callback to keep their order: the maximize request goes out before the
    // configured value replaces what resizable_at_creation() chose, so a window that ends up fixed
    // has already asked.
    post_to_main([window, resizable = options.resizable] {
      gtk_window_maximize(window);
      gtk_window_set_resizable(window, resizable);
    }, G_PRIORITY_DEFAULT_IDLE);
  }

  // The web view comes last, into the shown window: the engine's context (its graphics driver and
  // compiler) and the first load no longer keep the window off the screen. The map request and
  // the hints leave now, not at the loop's next turn, so that the display server puts the window
  // on screen while they are made.
  gdk_display_flush(gtk_widget_get_display(widget));
  if (auto created = webviews_.create(options, window, GTK_BOX(box)); !created) return created;
  record.webview_label = options.label;
  // The window's own objects come after its web view's, which they use, and before its load.
  record.notices = std::make_shared<NoticePlace>(GTK_OVERLAY(overlay), GTK_BOX(box));
  // The keys hold a reference to the notice place and a weak share of the view's printing, so both
  // must exist first. The record owns the keys; start() passes on only a borrowed pointer.
  record.keys = std::make_unique<WindowKeys>(window, GTK_BOX(box), webviews_.view(options.label),
                                             webviews_.objects(options.label)->printing, *record.notices);
  webviews_.start(options.label, record.keys.get());
  return {};
}

// The theme is one for the whole program: theme_ is what state() reports for every window, and the
// GTK setting restyles the widgets of all of them.
void Windows::apply_color_scheme(std::uint32_t scheme) {
  const auto chosen = shell::color_scheme_of(scheme);
  theme_ = chosen.theme;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", chosen.prefer_dark ? TRUE : FALSE,
               nullptr);
}

void Windows::follow_color_scheme(std::uint32_t scheme) {
  apply_color_scheme(scheme);
  for (const auto& [label, record] : windows_) webviews_.emit_window_event(label, shell::kThemeChanged, theme_);
}

std::vector<std::string> Windows::labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, record] : windows_) labels.push_back(label);
  return labels;
}

// An unknown label gives empty parts. The view is null while a window's web view is not made yet,
// so callers must check it apart from the window; all the pointers are borrowed.
WindowParts Windows::parts(std::string_view label) const {
  const auto window = windows_.find(label);
  if (window == windows_.end()) return {};
  return {window->second.window, GTK_BOX(window->second.box), webviews_.view(window->second.webview_label)};
}

// Each handler gets this object and the label through its binding, not a pointer to the record, so
// a signal that arrives after the record is erased looks it up and finds no entry.
void Windows::connect_signals(const std::string& label, GtkWindow* window) {
  connect_bound(window, "delete-event", G_CALLBACK(on_delete_event), this, label);
  connect_bound(window, "destroy", G_CALLBACK(on_destroy), this, label);
  connect_bound(window, "configure-event", G_CALLBACK(on_configure_event), this, label);
  connect_bound(window, "focus-in-event", G_CALLBACK(on_focus_in), this, label);
  connect_bound(window, "focus-out-event", G_CALLBACK(on_focus_out), this, label);
  connect_bound(window, "window-state-event", G_CALLBACK(on_window_state_event), this, label);
  connect_bound(window, "notify::scale-factor", G_CALLBACK(on_scale_factor_changed), this, label);
}

// GTK never destroys the window by itself: the close request becomes an event first.
gboolean Windows::on_delete_event(GtkWidget*, GdkEvent*, gpointer binding) {
  return guarded("Windows::on_delete_event", [&]() -> gboolean {
    const auto& b = bound<Windows>(binding);
    b.part->close_requested(b.label);
    // TRUE stops GTK's default handler, which would destroy the window even when the close is
    // held. When nothing holds it, close_requested() has already destroyed the window.
    return TRUE;
  }, TRUE);
}

void Windows::on_destroy(GtkWidget*, gpointer binding) {
  guarded("Windows::on_destroy", [&] {
    const auto& b = bound<Windows>(binding);
    b.part->destroyed(b.label);
  });
}

gboolean Windows::on_configure_event(GtkWidget* widget, GdkEventConfigure* event, gpointer binding) {
  return guarded("Windows::on_configure_event", [&]() -> gboolean {
    const auto& b = bound<Windows>(binding);
    auto found = b.part->windows_.find(b.label);
    if (found == b.part->windows_.end()) return FALSE;
    const shell::WindowGeometry now{event->x, event->y, event->width, event->height};
    for (const auto& report : shell::configure_events(found->second.reported, now, scale_of(widget))) {
      b.part->webviews_.emit_window_event(b.label, report.role, report.payload);
    }
    // FALSE lets GTK's own handler run too, which the window needs to lay out its children at the
    // new size.
    return FALSE;
  });
}

gboolean Windows::on_focus_in(GtkWidget*, GdkEvent*, gpointer binding) {
  return guarded("Windows::on_focus_in", [&]() -> gboolean {
    const auto& b = bound<Windows>(binding);
    const auto focus = shell::focus_event(true);
    b.part->webviews_.emit_window_event(b.label, focus.role, focus.payload);
    return FALSE;
  });
}

gboolean Windows::on_focus_out(GtkWidget*, GdkEvent*, gpointer binding) {
  return guarded("Windows::on_focus_out", [&]() -> gboolean {
    const auto& b = bound<Windows>(binding);
    const auto blur = shell::focus_event(false);
    b.part->webviews_.emit_window_event(b.label, blur.role, blur.payload);
    return FALSE;
  });
}

// The state changes that shell::state_change_reports_resize counts reach pages as a resize;
// focus has its own signals above.
gboolean Windows::on_window_state_event(GtkWidget* widget, GdkEventWindowState* event, gpointer binding) {
  return guarded("Windows::on_window_state_event", [&]() -> gboolean {
    // changed_mask holds the bits that flipped, not the new state, so leaving the maximized state
    // is seen just as entering it.
    if (!shell::state_change_reports_resize(state_flags_of(event->changed_mask))) return FALSE;
    const auto& b = bound<Windows>(binding);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    const auto resize = shell::resize_event(width, height, scale_of(widget));
    b.part->webviews_.emit_window_event(b.label, resize.role, resize.payload);
    return FALSE;
  });
}

void Windows::on_scale_factor_changed(GtkWidget* widget, GParamSpec*, gpointer binding) {
  guarded("Windows::on_scale_factor_changed", [&] {
    const auto& b = bound<Windows>(binding);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    const auto change = shell::scale_change_event(scale_of(widget), width, height);
    b.part->webviews_.emit_window_event(b.label, change.role, change.payload);
  });
}

// The event goes out first, so that the pages hear of a request even when it is held. A held
// window stays open until a later close is let through or the Destroy command ends it.
void Windows::close_requested(const std::string& label) {
  webviews_.emit_window_event(label, shell::kCloseRequested, nullptr);
  if (shell::close_is_held(events_, label)) return;
  // gtk_widget_destroy() runs on_destroy() before it returns, and that erases the record: `found`
  // must not be used after it.
  if (const auto found = windows_.find(label); found != windows_.end()) {
    gtk_widget_destroy(GTK_WIDGET(found->second.window));
  }
}

std::shared_ptr<NoticePlace> Windows::notice_place_of(WebKitWebView* view) const {
  for (const auto& [label, record] : windows_) {
    // Without the null test, a null view would match a window whose web view is not made yet. The
    // caller gets a share, so the place can outlive the record.
    if (view && webviews_.view(record.webview_label) == view) return record.notices;
  }
  return nullptr;
}

WindowKeys* Windows::keys(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.keys.get();
}

// The web view's record goes first, then the window's own objects: both before the window's
// children are destroyed.
void Windows::destroyed(const std::string& label) {
  webviews_.emit_window_event(label, shell::kDestroyed, nullptr);
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  webviews_.forget(found->second.webview_label);
  // This frees the keys, whose destructor disconnects from the window and from the page's content
  // manager; the window is still a valid object while its destroy signal runs.
  windows_.erase(found);
  if (shell::run_ends(windows_.size())) end_run_();
}

std::optional<shell::WindowState> Windows::state(std::string_view label) const {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  GtkWindow* window = found->second.window;
  GtkWidget* widget = GTK_WIDGET(window);
  shell::WindowState state;
  state.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
  const int scale = scale_of(widget);
  state.scale_factor = scale;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  // GTK measures in logical pixels and the state is in physical ones: at scale 2 a window of 800 x
  // 600 at (100, 50) is reported as 1600 x 1200 at (200, 100).
  state.inner_width = width * scale;
  state.inner_height = height * scale;
  state.outer_width = state.inner_width;
  state.outer_height = state.inner_height;
  state.x = x * scale;
  state.y = y * scale;
  // A window not realized yet has no GdkWindow; these four flags then stay as WindowState starts
  // them.
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
    const auto flags = gdk_window_get_state(gdk);
    state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
    state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
  }
  state.focused = gtk_window_is_active(window);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  state.closable = gtk_window_get_deletable(window);
  state.visible = gtk_widget_get_visible(widget);
  state.enabled = gtk_widget_get_sensitive(widget);
  state.theme = theme_;
  return state;
}

Result<void> Windows::command(std::string_view label, bridge::WindowAction action, const nlohmann::json& args) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return Failure{"window not found"};
  // The action and its arguments are read in full before the window is touched, so a bad command
  // changes nothing.
  const auto command = shell::read_window_command(action, args);
  if (!command) return command.failure();
  GtkWindow* window = found->second.window;
  using Kind = shell::WindowCommand::Kind;
  switch (command->kind) {
    case Kind::SetTitle: gtk_window_set_title(window, command->title.c_str()); break;
    // Takes the same path as the title bar's close button, so it can be held; Destroy goes
    // straight to the toolkit. Either may erase the record, so nothing after the switch may use
    // `found` or `window`.
    case Kind::Close: close_requested(std::string(label)); break;
    case Kind::Destroy: gtk_widget_destroy(GTK_WIDGET(window)); break;
    case Kind::Show: gtk_widget_show(GTK_WIDGET(window)); break;
    case Kind::Hide: gtk_widget_hide(GTK_WIDGET(window)); break;
    case Kind::Maximize: gtk_window_maximize(window); break;
    case Kind::Unmaximize: gtk_window_unmaximize(window); break;
    case Kind::Minimize: gtk_window_iconify(window); break;
    case Kind::Unminimize: gtk_window_deiconify(window); break;
    case Kind::ToggleMaximize:
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      break;
    case Kind::StartDragging: start_dragging(window); break;
    case Kind::SetFocus: gtk_window_present(window); break;
    case Kind::Center: gtk_window_set_position(window, GTK_WIN_POS_CENTER); break;
  }
  // Success means the request was made, not that it took effect: the window manager may carry out
  // a maximize or minimize later or not at all, and a Close may have been held.
  return {};
}

}  // namespace quendal::gtk
