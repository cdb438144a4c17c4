#pragma once
// The drag session over one web view: whose each drag is, and what the glue does about each
// toolkit signal of it. The glue turns the signals into the events below, hands them to on(),
// and carries out the actions it gets back, in order; it decides nothing itself.
//
// Whose a drag is:
// - A drag that starts in this window (the page's own HTML drag, a link, selected text) is the
//   page's, whatever it carries: only a drag from outside can be a file drag of the desktop.
// - A drag over a page that may not listen to the window's drag events (the ERP page) is the
//   page's too, files included. The engine gives a drop of files on a file input to the input,
//   but to a drop handler only an empty `dataTransfer.files` (its GTK port grants no file access
//   to a DOM drop). So when a drag from outside names local files (seen in the engine's own
//   uri-list), its drop gives the page those files: the glue reads them (see plan_dropped_files)
//   and has the page's drop, unless it falls on a file input, replaced by one whose
//   `dataTransfer` holds them. A drop the page cannot hear of would go nowhere.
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

#include <cstddef>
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

// --- files a drop gives the page ---------------------------------------------------------------

// The most bytes one drop gives a page, all its files together: they travel to the page in a
// script, and a drop is an attachment or two, not an archive.
inline constexpr std::uint64_t kDroppedFilesCap = 32ull * 1024 * 1024;

// What the glue found at a dropped path, without following a symbolic link.
struct DroppedFile {
  enum class Kind { regular, not_regular, unreadable };
  std::string path;
  Kind kind = Kind::unreadable;
  std::uint64_t size = 0;
};

// Which dropped files the page gets, and a line in the user's language for each one it does not.
// Regular files only (a folder, a device or a link is none), in the order dropped, while their
// bytes together stay within `cap`; a file past it is told, never left out unsaid.
struct DroppedFilesPlan {
  std::vector<std::size_t> given;  // indexes into the files
  std::vector<std::string> refused;
};
DroppedFilesPlan plan_dropped_files(const std::vector<DroppedFile>& files, std::uint64_t cap = kDroppedFilesCap);
// The name a dropped path shows the page and the user: its last part.
std::string dropped_file_name(std::string_view path);
// The line that tells the user `file` was not given to the page (a regular file: it was past `cap`).
std::string refused_file_line(const DroppedFile& file, std::uint64_t cap = kDroppedFilesCap);

// The label of the button that hides the bar of refused files.
std::string dropped_files_dismiss_label();

// A file as the page's drop gets it.
struct FileForPage {
  std::string name;  // the last part of the path
  std::string type;  // a MIME type, or empty
  std::int64_t last_modified_ms = 0;
  std::string base64;  // the bytes
};

// The script world the drop scripts run in: the page cannot see or call them.
inline constexpr const char* kDroppedFilesWorld = "quendal-dropped-files";

// Run in kDroppedFilesWorld right before the engine performs the drop: the page's next drop
// event, unless on a file input, is stopped and one holding `files` is dispatched at its target
// in its place, with the same position and keys.
std::string render_dropped_files_script(const std::vector<FileForPage>& files);
// Run after the engine's drop: when the page heard of no drop, the files go with the script.
std::string render_dropped_files_disarm_script();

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
// Hand the engine a motion of the drag it has not seen yet (held while undecided). The drag is
// the page's by then, so the motion, emitted again, goes on to the engine.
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
// The drop at hand gives the page the files at `paths` (see plan_dropped_files); the engine
// performs it right after (a LetEngineHandle follows).
struct GiveFilesToPage {
  std::vector<std::string> paths;
};
struct EmitWindowEvent {
  WindowEvent event;
};

using DragAction =
    std::variant<LetEngineHandle, ReplayToEngine, AskForUris, AnswerMotion, FinishDrop, SettleLeaveLater, GiveFilesToPage,
                 EmitWindowEvent>;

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
  // `takes_files`: a drag from outside over a page that may not listen, whose drop gives the
  // page the local `files` the engine's uri-list named.
  struct Page {
    DragId drag = 0;
    bool left = false;
    bool takes_files = false;
    std::vector<std::string> files{};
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
