#include "shell/drag_route.hpp"

#include <algorithm>

namespace quendal::shell {

bool names_only_files(const std::vector<std::string>& uris) {
  return !uris.empty() && std::all_of(uris.begin(), uris.end(), [](const std::string& uri) {
    return uri.size() > 5 && uri.compare(0, 5, "file:") == 0;
  });
}

RouteStep DragRoute::motion(std::uintptr_t drag, bool offers_uri_list, HeldMotion at) {
  if (current_ && current_->drag == drag) {
    if (current_->owner == DragOwner::undecided) current_->held = at;
    return {current_->owner, false, std::nullopt};
  }
  // A new drag. A uri-list may name files: the drag waits for it.
  if (!offers_uri_list) {
    current_ = Current{drag, DragOwner::page, at};
    return {DragOwner::page, false, std::nullopt};
  }
  current_ = Current{drag, DragOwner::undecided, at};
  return {DragOwner::undecided, true, std::nullopt};
}

RouteStep DragRoute::uris_received(std::uintptr_t drag, const std::vector<std::string>& uris) {
  if (!current_ || current_->drag != drag || current_->owner != DragOwner::undecided) {
    return {owner_of(drag), false, std::nullopt};
  }
  current_->owner = names_only_files(uris) ? DragOwner::window : DragOwner::page;
  // The answer to the route's own question is nobody else's data.
  return {DragOwner::undecided, false, current_->held};
}

DragOwner DragRoute::drop(std::uintptr_t drag) {
  const DragOwner owner = owner_of(drag);
  if (owner != DragOwner::window) current_.reset();
  return owner;
}

DragOwner DragRoute::leave(std::uintptr_t drag) {
  const DragOwner owner = owner_of(drag);
  // The toolkit sends a leave right before every drop: the window's drag stays until its own
  // events end it.
  if (owner != DragOwner::window) current_.reset();
  return owner;
}

DragOwner DragRoute::owner_of(std::uintptr_t drag) const {
  return current_ && current_->drag == drag ? current_->owner : DragOwner::page;
}

void DragRoute::window_drag_ended() {
  if (current_ && current_->owner == DragOwner::window) current_.reset();
}

}  // namespace quendal::shell
