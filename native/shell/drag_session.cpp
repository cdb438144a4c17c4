/*
 * Decides what the glue does with a drag by running each event through a state machine and
 * returning the actions in the order they must be carried out. on() picks the handler by event
 * type, and the handler then branches on `state_`. A motion of an unfamiliar drag goes through
 * start(), which either leaves it to the engine or waits for its uri-list; on_data() settles a
 * waiting drag, and the drop and leave handlers end it. `unanswered_` outlives a state change so
 * that a late answer is still recognised. The free functions parse the uri-list, choose which
 * dropped files fit and build the scripts for the page.
 */
#include "shell/drag_session.hpp"

#include <algorithm>
#include <utility>

#include "base/i18n.hpp"
#include "base/overloaded.hpp"
#include "bridge/page_scripts_render.hpp"
#include "shell/page_scripts.hpp"

namespace quendal::shell {
namespace {

using base::overloaded;
namespace i18n = base::i18n;

// Folds ASCII letters only, independent of the locale. The size test must come first, because this
// form of std::equal reads as many characters from `b` as `a` has.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Gives 0 to 15, or -1 for anything that is no hex digit; the caller tests for the negative value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a "file:" URI of this machine, decoded; nothing for any other URI.
std::optional<std::string> local_file_path(std::string_view uri) {
  const auto colon = uri.find(':');
  // A string without a colon has no scheme and is refused here, before substr() is given a
  // meaningless position.
  if (colon == std::string_view::npos || !equal_ignoring_case(uri.substr(0, colon), "file")) return std::nullopt;
  std::string_view rest = uri.substr(colon + 1);
  if (rest.starts_with("//")) {
    // An authority: only this machine's, named by nothing or by "localhost".
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = rest.substr(0, slash);
    if (!host.empty() && !equal_ignoring_case(host, "localhost")) return std::nullopt;
    // Removes the host but keeps the slash, which the check for an absolute path below needs.
    // "file:/tmp/a" skips this block and arrives there in the same form.
    rest.remove_prefix(slash);
  }
  // "file:x" names no absolute path; a query or a fragment is no part of a file name.
  if (!rest.starts_with('/') || rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "/a%20" the percent sign is at 2 and 4 < 5 holds,
      // while "/a%2" fails. A bad first digit makes `low` negative too, so one test covers both.
      const int high = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
      const int low = high >= 0 ? hex_value(rest[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      // "%41" gives 4 * 16 + 1 = 65, the letter A. Decoding works on bytes, so a multi-byte
      // character is put together from its separate escapes.
      c = static_cast<char>(high * 16 + low);
      // An escaped "/" would make two names one; a NUL ends a file name early.
      if (c == '/' || c == '\0') return std::nullopt;
      // Moves to the second digit; the loop's own increment then steps past it.
      i += 2;
    } else if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
      // A raw space or control character is refused, though a space written as "%20" goes through
      // the branch above. The unsigned cast in the test lets bytes from 0x80 up pass where char is
      // signed.
      return std::nullopt;
    }
    path += c;
  }
  return path;
}

// Converts logical to physical pixels: x = 100 at scale 2 is sent as 200. With null `paths` the
// payload has no "paths" key at all, rather than an empty list.
WindowEvent position_event(std::string_view role, const std::vector<std::string>* paths, int x, int y, int scale) {
  nlohmann::json payload = {{"position", {{"x", x * scale}, {"y", y * scale}}}};
  if (paths) payload["paths"] = *paths;
  return {std::string(role), std::move(payload)};
}

}  // namespace

std::optional<std::vector<std::string>> local_file_paths(const std::vector<std::string>& uris) {
  // Without this check an empty list would come out of the loop as a success with no paths, and
  // on_data() would give the window a drag that holds no file.
  if (uris.empty()) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    auto path = local_file_path(uri);
    // One foreign entry discards the paths already collected, so a mixed list is never treated as
    // a shorter list of files.
    if (!path) return std::nullopt;
    paths.push_back(std::move(*path));
  }
  return paths;
}

// The visitor needs a handler for each event type, so a type added to DragEvent does not compile
// until it is handled here.
std::vector<DragAction> DragSession::on(const DragEvent& event) {
  return std::visit(overloaded{
                        [this](const DragMotion& e) { return on_motion(e); },
                        [this](const DragDataReceived& e) { return on_data(e); },
                        [this](const DragLeave& e) { return on_leave(e); },
                        [this](const DragDrop& e) { return on_drop(e); },
                        [this](const DragLeaveSettled&) { return on_leave_settled(); },
                    },
                    event);
}

std::optional<DragId> DragSession::current() const {
  return std::visit(overloaded{
                        [](const Idle&) -> std::optional<DragId> { return std::nullopt; },
                        [](const Asking& s) -> std::optional<DragId> { return s.drag; },
                        [](const Page& s) -> std::optional<DragId> { return s.drag; },
                        [](const Window& s) -> std::optional<DragId> { return s.drag; },
                    },
                    state_);
}

DragSession::Owner DragSession::owner_of(DragId drag) const {
  // An empty optional equals no id, so an idle session answers `none` here for whatever drag is
  // asked about.
  if (current() != drag) return Owner::none;
  return std::visit(overloaded{
                        [](const Idle&) { return Owner::none; },
                        [](const Asking&) { return Owner::undecided; },
                        [](const Page&) { return Owner::page; },
                        [](const Window&) { return Owner::window; },
                    },
                    state_);
}

std::vector<DragAction> DragSession::start(const DragMotion& motion) {
  std::vector<DragAction> actions;
  // Has to run before `state_` is overwritten below, as the old drag's id is lost with its state.
  // on_data() uses the saved id to swallow the late answer.
  if (const auto* asking = std::get_if<Asking>(&state_)) unanswered_ = asking->drag;
  // A window's drag that ends unseen (a new drag replaces it) still tells its leave.
  if (std::holds_alternative<Window>(state_)) actions.emplace_back(EmitWindowEvent{{std::string(kDragLeave), nullptr}});
  if (!motion.offers_uri_list || motion.from_this_window || !motion.page_may_listen) {
    // The last field is `takes_files`. Given the condition above, it is true just when a drag from
    // outside offers a uri-list and the page may not listen.
    state_ = Page{motion.drag, false, motion.offers_uri_list && !motion.from_this_window};
    actions.emplace_back(LetEngineHandle{});
    return actions;
  }
  // The first motion is held at once, so an answer that comes before a second motion still has a
  // position to enter at or replay.
  state_ = Asking{motion.drag, {motion.x, motion.y, motion.time, motion.scale}};
  actions.emplace_back(AskForUris{motion.time});
  actions.emplace_back(AnswerMotion{false, motion.time});
  return actions;
}

std::vector<DragAction> DragSession::on_motion(const DragMotion& motion) {
  // Covers both a new id and an idle session, since an empty current() differs from every id.
  if (current() != motion.drag) return start(motion);
  return std::visit(overloaded{
                        [&](Idle&) { return start(motion); },
                        [&](Asking& s) -> std::vector<DragAction> {
                          // Only the latest motion is kept. Clearing `left` lets a drag that went
                          // out and came back before the answer be decided normally.
                          s.held = {motion.x, motion.y, motion.time, motion.scale};
                          s.left = false;
                          return {AnswerMotion{false, motion.time}};
                        },
                        [&](Page& s) -> std::vector<DragAction> {
                          // start() replaces `state_`, which `s` refers into, so `s` must not be
                          // used after this call.
                          if (s.left) return start(motion);
                          return {LetEngineHandle{}};
                        },
                        [&](Window& s) -> std::vector<DragAction> {
                          s.at = {motion.x, motion.y, motion.time, motion.scale};
                          // Cancels a leave that is waiting to be told: after leave, motion,
                          // settled, on_leave_settled() finds nothing pending and the window hears
                          // no "drag-leave".
                          s.leave_pending = false;
                          return {EmitWindowEvent{position_event(kDragOver, nullptr, motion.x, motion.y, motion.scale)},
                                  AnswerMotion{true, motion.time}};
                        },
                    },
                    state_);
}

std::vector<DragAction> DragSession::on_data(const DragDataReceived& data) {
  if (current() != data.drag) {
    if (unanswered_ == data.drag) {
      // The id is good for one answer; further data under it goes to the engine like that of other
      // drags.
      unanswered_.reset();
      return {};
    }
    // Data of a drag that is not the current one is the engine's, which asked for it.
    return {LetEngineHandle{}};
  }
  return std::visit(overloaded{
                        [](Idle&) -> std::vector<DragAction> { return {LetEngineHandle{}}; },
                        [&](Asking& s) -> std::vector<DragAction> {
                          // The answer to the session's own question is nobody else's data.
                          const Point held = s.held;
                          unanswered_.reset();
                          // The pointer is gone, so the window gets no enter and the engine no
                          // replay; the session just becomes idle.
                          if (s.left) {
                            state_ = Idle{};
                            return {};
                          }
                          if (auto paths = local_file_paths(data.uris)) {
                            // Assigning the new state destroys the one `s` refers to, which is why
                            // `held` was copied first. The paths are moved into the state, so the
                            // event below must read them from there.
                            state_ = Window{data.drag, std::move(*paths), held};
                            const auto& window = std::get<Window>(state_);
                            return {EmitWindowEvent{position_event(kDragEnter, &window.paths, held.x, held.y, held.scale)},
                                    AnswerMotion{true, held.time}};
                          }
                          // Reached for an empty list as well as for one with a foreign entry.
                          // `takes_files` stays false: only drags over a page that may listen are
                          // asked about, and such a page's drop is left to the engine alone.
                          state_ = Page{data.drag};
                          return {ReplayToEngine{held.x, held.y, held.time}};
                        },
                        [&](Page& s) -> std::vector<DragAction> {
                          // The engine's own question; its answer names the files a drop gives.
                          if (s.takes_files && !data.uris.empty()) {
                            // A list with a foreign entry clears files noted earlier, whereas an
                            // empty answer leaves them as they were.
                            s.files = local_file_paths(data.uris).value_or(std::vector<std::string>{});
                          }
                          return {LetEngineHandle{}};
                        },
                        // The window's drag asks for nothing more: a late answer is dropped.
                        [](Window&) -> std::vector<DragAction> { return {}; },
                    },
                    state_);
}

std::vector<DragAction> DragSession::on_leave(const DragLeave& leave) {
  if (current() != leave.drag) return {LetEngineHandle{}};
  return std::visit(overloaded{
                        [](Idle&) -> std::vector<DragAction> { return {LetEngineHandle{}}; },
                        [](Asking& s) -> std::vector<DragAction> {
                          // The state stays Asking, so the answer is still recognised as the
                          // session's own and a drop right after this leave is still refused.
                          s.left = true;
                          return {};
                        },
                        [](Page& s) -> std::vector<DragAction> {
                          // The drag stays current, so that a drop following this leave still
                          // finds its `files`.
                          s.left = true;
                          return {LetEngineHandle{}};
                        },
                        [](Window& s) -> std::vector<DragAction> {
                          // The leave is only noted. If a drop comes first, on_drop() makes the
                          // session idle and the later settling does nothing; otherwise
                          // on_leave_settled() tells the window.
                          s.leave_pending = true;
                          return {SettleLeaveLater{}};
                        },
                    },
                    state_);
}

std::vector<DragAction> DragSession::on_drop(const DragDrop& drop) {
  if (current() != drop.drag) return {LetEngineHandle{}};
  return std::visit(overloaded{
                        [](Idle&) -> std::vector<DragAction> { return {LetEngineHandle{}}; },
                        [&](Asking& s) -> std::vector<DragAction> {
                          // No drop before the owner is known.
                          unanswered_ = s.drag;
                          // Ends the drag after its id has been saved, because this assignment
                          // destroys `s`.
                          state_ = Idle{};
                          return {FinishDrop{false, drop.time}};
                        },
                        [&](Page& s) -> std::vector<DragAction> {
                          // Taken out before the state is replaced, which would destroy them. The
                          // files must also precede LetEngineHandle in the result, since the
                          // engine performs the drop on that action.
                          auto files = std::move(s.files);
                          state_ = Idle{};
                          if (files.empty()) return {LetEngineHandle{}};
                          return {GiveFilesToPage{std::move(files)}, LetEngineHandle{}};
                        },
                        [&](Window& s) -> std::vector<DragAction> {
                          // Moved out before the state goes. The event pairs these paths, known
                          // since the enter, with the drop's own position rather than the last
                          // motion's.
                          const auto paths = std::move(s.paths);
                          state_ = Idle{};
                          return {EmitWindowEvent{position_event(kDragDrop, &paths, drop.x, drop.y, drop.scale)},
                                  FinishDrop{true, drop.time}};
                        },
                    },
                    state_);
}

std::vector<DragAction> DragSession::on_leave_settled() {
  auto* window = std::get_if<Window>(&state_);
  // The event names no drag, so the flag alone tells whether it still matters. If another drag has
  // replaced the window's meanwhile, start() has already told the leave, and it is not told twice.
  if (!window || !window->leave_pending) return {};
  state_ = Idle{};
  return {EmitWindowEvent{{std::string(kDragLeave), nullptr}}};
}

std::string dropped_file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string refused_file_line(const DroppedFile& file, std::uint64_t cap) {
  const std::string name = dropped_file_name(file.path);
  // A regular file is taken to have been refused for its size. The limit is rounded down to whole
  // units of 1024 * 1024 bytes: 33554432 gives 32. An unreadable file leaves the switch for the
  // message at the end.
  switch (file.kind) {
    case DroppedFile::Kind::regular:
      // TRANSLATORS: a bar above a page that files were dropped on; {name} is a file's name,
      // {limit} a whole number of megabytes.
      return i18n::fill(
          i18n::tr("“{name}” was not given to the page: the files of one drop may have {limit} MB in all."),
          {{"name", name}, {"limit", std::to_string(cap / (1024 * 1024))}});
    case DroppedFile::Kind::not_regular:
      // TRANSLATORS: a bar above a page that files were dropped on; {name} is a folder's, a
      // device's or a link's name.
      return i18n::fill(
          i18n::tr("“{name}” was not given to the page: only files can be dropped, not folders, devices or links."),
          {{"name", name}});
    case DroppedFile::Kind::unreadable:
      break;
  }
  // TRANSLATORS: a bar above a page that files were dropped on; {name} is a file's name.
  return i18n::fill(i18n::tr("“{name}” was not given to the page: it cannot be read."), {{"name", name}});
}

DroppedFilesPlan plan_dropped_files(const std::vector<DroppedFile>& files, std::uint64_t cap) {
  DroppedFilesPlan plan;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    // `total` never exceeds `cap`, so the subtraction cannot wrap, as adding a huge size to
    // `total` could. A file that does not fit does not stop the rest: with a cap of 32 and sizes
    // 20, 15 and 10, the first and third are given and the second is refused.
    if (file.kind == DroppedFile::Kind::regular && file.size <= cap - total) {
      total += file.size;
      plan.given.push_back(i);
    } else {
      plan.refused.push_back(refused_file_line(file, cap));
    }
  }
  return plan;
}

std::string dropped_files_dismiss_label() {
  // TRANSLATORS: the button that hides a bar once it has been read.
  return i18n::tr("OK");
}

std::string render_dropped_files_script(const std::vector<FileForPage>& files) {
  // Made an array explicitly, because a default json value is null and no files would then be
  // written as "null" instead of "[]".
  nlohmann::json list = nlohmann::json::array();
  for (const auto& file : files) {
    list.push_back({{"name", file.name}, {"type", file.type}, {"lastModified", file.last_modified_ms},
                    {"data", file.base64}});
  }
  // JSON text is a JavaScript expression; invalid UTF-8 in a name is replaced rather than thrown on.
  return bridge::fill_script_slots(scripts::shell_dropped_files,
                                   {{"files", list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}});
}

std::string render_dropped_files_disarm_script() { return std::string(scripts::shell_dropped_files_disarm); }

}  // namespace quendal::shell
