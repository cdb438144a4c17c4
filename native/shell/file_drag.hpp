#pragma once
// A file drag over one web view as window events: "drag-enter" with the paths on the first
// motion, "drag-over" on each later one, "drag-drop" with the paths, and "drag-leave" only when
// no drop follows the toolkit's leave (it sends one right before every drop). Positions are
// physical pixels. The page itself never receives the dropped files.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/window_events.hpp"

namespace quendal::shell {

// What the glue does after one step of the drag.
struct DragStep {
  bool fetch_paths = false;          // ask the toolkit for the dragged paths
  bool finish_drop = false;          // tell the toolkit the drop is done
  bool settle_later = false;         // call settle_leave() once the pending events have run
  std::optional<WindowEvent> event;  // to emit on the window
};

class FileDrag {
 public:
  DragStep motion(int logical_x, int logical_y, int scale);
  DragStep drop(int logical_x, int logical_y, int scale);
  DragStep paths_received(nlohmann::json paths);
  DragStep leave();
  DragStep settle_leave();

 private:
  void move_to(int logical_x, int logical_y, int scale);
  nlohmann::json position() const { return {{"x", x_}, {"y", y_}}; }

  bool entered_ = false;
  bool dropping_ = false;
  bool leave_pending_ = false;
  int x_ = 0, y_ = 0;
};

}  // namespace quendal::shell
