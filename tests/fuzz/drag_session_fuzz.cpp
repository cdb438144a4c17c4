// The drag session over any sequence of toolkit signals for three drags. Properties:
// - a drag is the window's only if it came from outside over a page that may listen and its
//   uri-list names local files only (every entry, checked here without the session's reader);
// - never both owners: no step hands a signal to the engine and tells the window or accepts,
//   and a drag the window has entered gets nothing to the engine until it ends;
// - no drop while undecided: a drop of the drag being asked about is refused, and nothing else;
// - the window's events come in order: an enter, then overs, then one drop or one leave.
//   byte 0     for each of the three drags: bit 0 offers a uri-list, bit 1 starts in the
//              window, bit 2 the page may listen (the bits of drag n are shifted by 3n)
//   then       steps: one byte (kind = byte % 5, drag = byte / 5 % 3), and for a motion or a
//              drop two bytes of position and one of scale; for data a count byte and then, for
//              each entry, a byte: below 0x80 one of the sample URIs, else the next line of input
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/overloaded.hpp"
#include "fuzz_input.hpp"
#include "shell/drag_session.hpp"

namespace {

using namespace quendal::shell;

constexpr const char* kSamples[] = {
    "file:///tmp/a.txt",      "file://localhost/home/ada/b%20c.pdf", "FILE:///etc/hosts", "file:/x",
    "file:x",                 "file://evil.example/etc/passwd",       "file:",             "file:///a%2Fb",
    "https://erp.test/o/7",   "file:///a%00",                         "file:///",          "File://LocalHost/",
    "filer:///x",             "file://",                              "",                  "file:///a?b",
};

struct Input {
  std::string_view rest;
  bool take(std::uint8_t& byte) {
    if (rest.empty()) return false;
    byte = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    return true;
  }
};

// Without the session's own reader: the scheme is "file" in any case, and the part before the
// path names no host or this one.
bool looks_local(const std::string& uri) {
  std::string lower;
  for (char c : uri) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower.rfind("file:", 0) != 0) return false;
  std::string_view rest(lower);
  rest.remove_prefix(5);
  if (rest.rfind("//", 0) == 0) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    if (slash != 0 && rest.substr(0, slash) != "localhost") return false;
    rest.remove_prefix(slash);
  }
  return !rest.empty() && rest.front() == '/';
}

struct Flags {
  bool uri_list = false, in_window = false, may_listen = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{quendal::fuzz::as_text(data, size)};
  std::uint8_t byte = 0;
  if (!in.take(byte)) return 0;
  Flags flags[3];
  for (int n = 0; n < 3; ++n) {
    flags[n] = {(byte >> (3 * n) & 1) != 0, (byte >> (3 * n + 1) & 1) != 0, (byte >> (3 * n + 2) & 1) != 0};
  }
  DragSession session;
  std::map<DragId, std::vector<std::string>> last_uris;  // the latest data of each drag
  bool entered = false;                                  // the window's events: inside a drag
  std::optional<DragId> window_drag;

  while (in.take(byte)) {
    const int kind = byte % 5;
    const DragId drag = 1 + byte / 5 % 3;
    const Flags& f = flags[drag - 1];
    DragEvent event;
    if (kind == 0 || kind == 3) {
      std::uint8_t x = 0, y = 0, scale = 0;
      in.take(x);
      in.take(y);
      in.take(scale);
      if (kind == 0) {
        event = DragMotion{drag, x, y, 1000u + x, 1 + scale % 3, f.uri_list, f.in_window, f.may_listen};
      } else {
        event = DragDrop{drag, x, y, 2000u + y, 1 + scale % 3};
      }
    } else if (kind == 1) {
      std::uint8_t count = 0;
      in.take(count);
      std::vector<std::string> uris;
      for (int i = 0; i < count % 4; ++i) {
        std::uint8_t pick = 0;
        if (!in.take(pick)) break;
        if (pick < 0x80) {
          uris.emplace_back(kSamples[pick % std::size(kSamples)]);
        } else {
          uris.emplace_back(quendal::fuzz::take_line(in.rest));
        }
      }
      last_uris[drag] = uris;
      event = DragDataReceived{drag, uris};
    } else if (kind == 2) {
      event = DragLeave{drag};
    } else {
      event = DragLeaveSettled{};
    }

    const auto owner_before = session.owner_of(drag);
    const auto actions = session.on(event);

    bool to_engine = false, to_window = false, refused = false, gave_files = false;
    for (const auto& action : actions) {
      std::visit(quendal::base::overloaded{
                     [&](const LetEngineHandle&) { to_engine = true; },
                     [&](const ReplayToEngine&) { to_engine = true; },
                     [&](const AskForUris&) {},
                     [&](const AnswerMotion& a) { to_window |= a.accept; },
                     [&](const FinishDrop& a) {
                       to_window |= a.done;
                       refused |= !a.done;
                     },
                     [&](const SettleLeaveLater&) {},
                     [&](const GiveFilesToPage& a) {
                       // Only at a drop, of a drag from outside over a page that may not listen,
                       // with local paths; the engine performs it.
                       if (!std::holds_alternative<DragDrop>(event) || f.in_window || f.may_listen) std::abort();
                       if (a.paths.empty()) std::abort();
                       for (const auto& path : a.paths) {
                         if (path.empty() || path.front() != '/') std::abort();
                       }
                       gave_files = true;
                     },
                     [&](const EmitWindowEvent& a) {
                       const auto& role = a.event.role;
                       if (role == "drag-enter") {
                         if (entered) std::abort();
                         // The window's only if from outside, over a page that may listen,
                         // naming local files only.
                         if (!f.uri_list || f.in_window || !f.may_listen) std::abort();
                         const auto& uris = last_uris[drag];
                         if (uris.empty()) std::abort();
                         for (const auto& uri : uris) {
                           if (!looks_local(uri)) std::abort();
                         }
                         if (a.event.payload["paths"].size() != uris.size()) std::abort();
                         entered = true;
                         window_drag = drag;
                         to_window = true;
                       } else if (role == "drag-over" || role == "drag-drop") {
                         if (!entered) std::abort();
                         to_window = true;
                         if (role == "drag-drop") entered = false;
                       } else if (role == "drag-leave") {
                         if (!entered) std::abort();
                         entered = false;
                       } else {
                         std::abort();
                       }
                     },
                 },
                 action);
    }
    if (gave_files && !to_engine) std::abort();
    // Never both owners, in one step or across the window's drag.
    if (to_engine && to_window) std::abort();
    const bool is_current_window_drag = entered && window_drag == drag;
    if (to_engine && is_current_window_drag) std::abort();
    // No drop while undecided: refused, and nothing else.
    if (std::holds_alternative<DragDrop>(event) && owner_before == DragSession::Owner::undecided) {
      if (!refused || to_engine || to_window || actions.size() != 1) std::abort();
    }
    if (refused && owner_before != DragSession::Owner::undecided) std::abort();
    // The session's view of ownership agrees with what it told the glue.
    if (session.owner_of(drag) == DragSession::Owner::window && !(entered && window_drag == drag)) std::abort();
  }
  return 0;
}
