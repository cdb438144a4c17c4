/*
 * Follows one drag through three flags and the last position. The first motion and the drop only
 * request paths; paths_received then emits the event, with dropping_ choosing between drop and
 * enter. A completed drop or settled leave resets everything for the next drag.
 */
#include "shell/file_drag.hpp"

namespace quendal::shell {
namespace {

DragStep fetch_paths() {
  DragStep step;
  step.fetch_paths = true;
  return step;
}

DragStep emit(std::string role, nlohmann::json payload) {
  DragStep step;
  step.event = WindowEvent{std::move(role), std::move(payload)};
  return step;
}

}  // namespace

void FileDrag::move_to(int logical_x, int logical_y, int scale) {
  // Logical (10, 20) at scale 2 is stored as (20, 40).
  x_ = logical_x * scale;
  y_ = logical_y * scale;
  // A motion or drop after a leave cancels it, so settle_leave then emits nothing.
  leave_pending_ = false;
}

DragStep FileDrag::motion(int logical_x, int logical_y, int scale) {
  move_to(logical_x, logical_y, scale);
  if (!entered_) {
    entered_ = true;
    return fetch_paths();
  }
  return emit("drag-over", {{"position", position()}});
}

DragStep FileDrag::drop(int logical_x, int logical_y, int scale) {
  move_to(logical_x, logical_y, scale);
  dropping_ = true;
  return fetch_paths();
}

DragStep FileDrag::paths_received(nlohmann::json paths) {
  // Read before the reset below zeroes the coordinates.
  const auto at = position();
  if (dropping_) {
    *this = FileDrag{};
    auto step = emit("drag-drop", {{"paths", std::move(paths)}, {"position", at}});
    step.finish_drop = true;
    return step;
  }
  return emit("drag-enter", {{"paths", std::move(paths)}, {"position", at}});
}

DragStep FileDrag::leave() {
  if (dropping_) return {};
  leave_pending_ = true;
  DragStep step;
  step.settle_later = true;
  return step;
}

DragStep FileDrag::settle_leave() {
  if (!leave_pending_) return {};
  *this = FileDrag{};
  return emit("drag-leave", nullptr);
}

}  // namespace quendal::shell
