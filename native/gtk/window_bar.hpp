#pragma once
// A thin bar of the window's own words above the page (a wait being shown, a page that does not
// answer, a page that may not print any more): one message and a few buttons, in a GtkInfoBar
// packed at the top of the web view's box. Each WindowBar is one kind of bar of one view; it is
// owned by the per-view object that decides when it shows, and it never outlives its widget.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace quendal::gtk {

struct BarButton {
  std::string label;  // in the user's language
  int response;       // handed back to the bar's callback; any value >= 0
};

class WindowBar {
 public:
  // Called with a button's response when the user chooses it; the bar stays until hidden.
  using OnResponse = std::function<void(int response)>;

  // A bar for `view`'s box, shown only when show() is called. `name` is the widget's name
  // (for tests and style): "waiting-bar", "unresponsive-bar", …
  WindowBar(WebKitWebView* view, std::string name);
  ~WindowBar();
  WindowBar(const WindowBar&) = delete;
  WindowBar& operator=(const WindowBar&) = delete;

  // Shows the bar with `text` and `buttons` (replacing what it showed), or updates it in place
  // when it is already shown with the same buttons. The keyboard stays where it is.
  void show(const std::string& text, const std::vector<BarButton>& buttons, GtkMessageType type,
            OnResponse respond);
  // Changes only the words (a count that ticks); nothing when the bar is hidden.
  void set_text(const std::string& text);
  // Removes the bar; the keyboard goes back to the page when it was on the bar.
  void hide();

  bool shown() const { return bar_ != nullptr; }
  GtkWidget* widget() const { return bar_; }  // transfer none; null when hidden
  const std::string& text() const { return text_; }

 private:
  static void on_response(GtkInfoBar* bar, gint response, gpointer self);
  static void on_bar_destroyed(GtkWidget* bar, gpointer self);
  static void on_view_destroyed(GtkWidget* view, gpointer self);

  WebKitWebView* view_;  // null once the view is gone
  std::string name_;
  GtkWidget* bar_ = nullptr;    // owned by the box; null when hidden or destroyed with it
  GtkWidget* label_ = nullptr;  // inside bar_
  std::vector<BarButton> buttons_;
  std::string text_;
  OnResponse on_response_;
};

}  // namespace quendal::gtk
