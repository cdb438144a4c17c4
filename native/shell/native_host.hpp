#pragma once
// The windowing primitives behind the image, menu, monitor and web-view-geometry commands, free
// of engine types. The GTK glue implements them; every member except decode_image and
// post_to_main runs on the main thread. Sizes and positions are physical pixels.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "shell/image_decoder.hpp"
#include "shell/resources.hpp"

namespace quendal::shell {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct Monitor {
  std::string name;
  Rect bounds;
  Rect work_area;
  double scale_factor = 1.0;
};

// {name, size: {width, height}, position: {x, y}, workArea: {position, size}, scaleFactor}
nlohmann::json monitor_json(const Monitor& monitor);
// The monitor whose bounds hold the point, if any.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, double x, double y);

struct MenuChange;

struct Point {
  double x = 0, y = 0;
};

// Where a popup menu opens, relative to the window's top-left corner.
struct PopupAt {
  double x = 0, y = 0;
  bool physical = false;  // else logical pixels
};

class NativeHost {
 public:
  virtual ~NativeHost() = default;

  // Decodes an encoded image (PNG, JPEG, ICO, GIF, BMP, SVG, …) in a helper process under
  // limits of time and memory (shell/image_decoder.hpp); refuses, from the image's header before
  // the pixels are allocated, an image beyond check_decode_size with `budget`. Safe from any
  // thread; blocks for as long as the decode.
  virtual Result<Image> decode_image(std::span<const std::uint8_t> bytes, const DecodeBudget& budget) = 0;
  // Runs `work` on the main thread, later, from its loop: how work done on the task runtime
  // hands its result back. Safe from any thread.
  virtual void post_to_main(std::function<void()> work) = 0;

  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::optional<Monitor> window_monitor(std::string_view window_label) = 0;
  virtual std::optional<Point> cursor_position() = 0;

  // The web view's position in its window and its size.
  virtual std::optional<Rect> webview_bounds(std::string_view webview_label) = 0;
  // Opens or closes the web inspector; does nothing while developer extras are off.
  virtual Result<void> toggle_devtools(std::string_view webview_label) = 0;

  // Shows `menu` (a Menu node) as the menu bar at the top of the window, above its web view;
  // a null menu removes the bar.
  virtual Result<void> set_window_menu(std::string_view window_label, MenuNodePtr menu) = 0;
  virtual MenuNodePtr window_menu(std::string_view window_label) = 0;
  // A menu call changed a node: the widgets that show it follow, and no others.
  virtual void menu_changed(const MenuChange& change) = 0;
  // Opens `menu` as a popup over the window, at `at` or at the pointer.
  virtual Result<void> popup_menu(std::string_view window_label, MenuNodePtr menu, std::optional<PopupAt> at) = 0;
};

}  // namespace quendal::shell
