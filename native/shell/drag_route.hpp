#pragma once
// Whose a drag over a web view is. Only a drag of files is the window's (it becomes the window's
// drag events and the page never sees it); every other drag (an element of the page, a link,
// selected text) is the engine's, exactly as a plain web view has it.
//
// A drag that offers no uri-list cannot carry files and is the page's at once. One that offers
// a uri-list is undecided until its URIs have arrived: files only make it the window's,
// anything else the page's, and the motion held meanwhile is then replayed to its owner.
// While undecided the drop is refused (the glue answers the source with no action), so no drop
// can arrive before the owner is known.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendal::shell {

enum class DragOwner { page, window, undecided };

// Whether a uri-list names files only (and at least one).
bool names_only_files(const std::vector<std::string>& uris);

// A motion held while its drag was undecided, to replay once it is not.
struct HeldMotion {
  int x = 0, y = 0;  // logical pixels in the view
  std::uint32_t time = 0;
};

struct RouteStep {
  DragOwner owner = DragOwner::page;  // who handles the toolkit signal at hand
  bool ask_for_uris = false;          // fetch the uri-list to decide
  // Set once an undecided drag is decided: the held motion, for owner_of(drag) to take.
  std::optional<HeldMotion> replay;
};

// Drags are told apart by an opaque id (the toolkit's drag context).
class DragRoute {
 public:
  RouteStep motion(std::uintptr_t drag, bool offers_uri_list, HeldMotion at);
  // The uri-list of a drag. For the undecided drag it is the route's own question: the step's
  // owner is `undecided` (nobody else's data) and it carries the replay.
  RouteStep uris_received(std::uintptr_t drag, const std::vector<std::string>& uris);
  // Drop and leave report the owner of the drag they belong to; both end a drag of the page
  // and an undecided one. The window's drag ends when its own events say so (window_drag_ended).
  DragOwner drop(std::uintptr_t drag);
  DragOwner leave(std::uintptr_t drag);
  // Data of a drag that is not the undecided one goes to its owner.
  DragOwner owner_of(std::uintptr_t drag) const;
  void window_drag_ended();

 private:
  struct Current {
    std::uintptr_t drag = 0;
    DragOwner owner = DragOwner::page;
    HeldMotion held;
  };
  // One drag at a time is over a view. A forgotten one is the page's: an id seen again after
  // it ended may be a new drag that the toolkit placed at the old one's address.
  std::optional<Current> current_;
};

}  // namespace quendal::shell
