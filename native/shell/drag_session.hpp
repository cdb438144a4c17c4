#pragma once
// The drag session over one web view: whose each drag is, and what the glue does about each
// toolkit signal of it. The glue turns the signals into the events below, hands them to on(),
// and carries out the actions it gets back, in order; it decides nothing itself.
//
// Whose a drag is:
// - A drag that starts in this window (the page's own HTML drag, a link, selected text) is the
//   page's, whatever it carries: only a drag from outside can be a file drag of the desktop.
// - A drag over a page that may not listen to the window's drag events (the ERP page) is the
//   page's too, files included: the engine gives them to the page's own drop handlers and file
//   inputs, as a browser does. A drop the page cannot hear of would go nowhere.
// - A drag from outside over a page that may listen is the window's when its uri-list names
//   local files only (every entry; see local_file_paths): it becomes the window's drag events
//   "drag-enter" (paths, position), "drag-over" (position), "drag-drop" (paths, position) and
//   "drag-leave", and the page never sees it. Any other drag is the page's.
// - A drag that offers no uri-list cannot carry files and is the page's at once.
//
// Deciding takes the uri-list: the session asks for it and holds the drag meanwhile (its motions
// get no action, so the source does not drop; a drop that comes anyway is refused). The answer
// decides: the window's drag enters at the last held motion; the page's gets that motion replayed
// to the engine, which has seen nothing of the drag before.
//
// Positions in events are physical pixels. Drags are told apart by an opaque id (the toolkit's
// drag context); one drag at a time is over a view, and a signal of another drag than the
// current one goes to the engine without touching the current drag.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/window_events.hpp"

namespace quendal::shell {

// The local paths a uri-list names, when every entry is a file of this machine: a "file:" URI
// (the scheme in any case) with no host or "localhost" and an absolute path, percent-decoded,
// without a query, a fragment, an escaped "/" or a NUL. Nothing when any entry is something
// else, or the list is empty.
std::optional<std::vector<std::string>> local_file_paths(const std::vector<std::string>& uris);

using DragId = std::uintptr_t;

// --- events: what the toolkit reported ---------------------------------------------------------

// The pointer moved over the view. `x`, `y` are logical pixels; `scale` turns them physical.
struct DragMotion {
  DragId drag = 0;
  int x = 0, y = 0;
  std::uint32_t time = 0;
  int scale = 1;
  bool offers_uri_list = false;  // the drag's targets include "text/uri-list"
  bool from_this_window = false;  // its source is a widget of the view's own window
  bool page_may_listen = false;  // the page shown may listen to the window's drag events
};

// Data of a drag arrived, as a uri-list (empty when it was no uri-list).
struct DragDataReceived {
  DragId drag = 0;
  std::vector<std::string> uris;
};

struct DragLeave {
  DragId drag = 0;
};

struct DragDrop {
  DragId drag = 0;
  int x = 0, y = 0;
  std::uint32_t time = 0;
  int scale = 1;
};

// The pending events after a SettleLeaveLater have run. The toolkit sends a leave right before
// every drop, so the window's leave is told only when no drop followed it.
struct DragLeaveSettled {};

using DragEvent = std::variant<DragMotion, DragDataReceived, DragLeave, DragDrop, DragLeaveSettled>;

// --- actions: what the glue does ----------------------------------------------------------------

// The signal at hand goes on to the engine's own handler, as in a plain web view. Without this
// action the signal stops at the glue.
struct LetEngineHandle {};
// Hand the engine a motion of the drag it has not seen yet (held while undecided).
struct ReplayToEngine {
  int x = 0, y = 0;  // logical pixels
  std::uint32_t time = 0;
};
// Ask the toolkit for the drag's "text/uri-list".
struct AskForUris {
  std::uint32_t time = 0;
};
// Answer the source's motion: a copy, or no action (a drop would be refused).
struct AnswerMotion {
  bool accept = false;
  std::uint32_t time = 0;
};
// Tell the source the drop is over, done or refused.
struct FinishDrop {
  bool done = false;
  std::uint32_t time = 0;
};
// Send DragLeaveSettled once the pending events have run.
struct SettleLeaveLater {};
struct EmitWindowEvent {
  WindowEvent event;
};

using DragAction =
    std::variant<LetEngineHandle, ReplayToEngine, AskForUris, AnswerMotion, FinishDrop, SettleLeaveLater, EmitWindowEvent>;

// --- the session ---------------------------------------------------------------------------------

class DragSession {
 public:
  std::vector<DragAction> on(const DragEvent& event);

  // Who has the drag `drag` now; for tests and the fuzz target's properties.
  enum class Owner { none, undecided, page, window };
  Owner owner_of(DragId drag) const;

 private:
  struct Point {
    int x = 0, y = 0;  // logical
    std::uint32_t time = 0;
    int scale = 1;
  };
  // No drag, or only drags the engine has (a drag is the engine's unless it is the current one).
  struct Idle {};
  // Waiting for the uri-list of `drag`. `left`: the drag left meanwhile, so the answer comes too
  // late to enter and only ends the question.
  struct Asking {
    DragId drag = 0;
    Point held;
    bool left = false;
  };
  // The engine's drag. `left`: the toolkit sent its leave; the drop that may follow is the
  // engine's too, and a motion after it starts a drag afresh (the id may be a new drag's).
  struct Page {
    DragId drag = 0;
    bool left = false;
  };
  // The window's drag, entered with `paths`.
  struct Window {
    DragId drag = 0;
    std::vector<std::string> paths;
    Point at;
    bool leave_pending = false;
  };
  using State = std::variant<Idle, Asking, Page, Window>;

  std::vector<DragAction> on_motion(const DragMotion& motion);
  std::vector<DragAction> on_data(const DragDataReceived& data);
  std::vector<DragAction> on_leave(const DragLeave& leave);
  std::vector<DragAction> on_drop(const DragDrop& drop);
  std::vector<DragAction> on_leave_settled();
  std::vector<DragAction> start(const DragMotion& motion);
  // The id of the current drag, if any.
  std::optional<DragId> current() const;

  State state_ = Idle{};
  // A drag whose uri-list was asked for and which ended before the answer came: the answer is
  // the session's own still, and the engine, which never saw the drag, does not get it.
  std::optional<DragId> unanswered_;
};

}  // namespace quendal::shell
