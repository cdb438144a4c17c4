#pragma once
// Downloads: the life of one download and its in-window notice as a state machine, with the
// notice's texts (where a download is saved is shell/download_names.hpp, which files are not
// opened from the window shell/download_programs.hpp). The glue turns the engine's signals and the
// user's clicks into events; the machine answers with actions as values, which the glue performs.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace quendal::shell {

// Why the engine gave a download up.
enum class DownloadFault {
  Network,      // the connection failed or the engine's network process ended
  Destination,  // the file could not be written
  Cancelled,    // stopped before it completed, by the program or the engine
  Other,
};

// The codes of the engine's download errors (WebKitDownloadError: the glue checks that the
// numbers agree).
enum class EngineDownloadError { CancelledByUser = 400, Destination = 401, Network = 499 };

// Why the engine gave a download up, from its error's code: `engine_code` is the code of an
// error in the engine's download domain, and nothing for an error of another domain or none.
// Unknown codes are Other.
DownloadFault download_fault_of(std::optional<int> engine_code);

// The user's choices on the notice.
enum class NoticeChoice { Open, ShowInFolder, Close };

// The work that the glue does for a choice, outside the main thread; its outcome comes back as
// `StepEnded`.
enum class NoticeStep {
  OpenFile,    // the opener's launch of the file
  RevealFile,  // the file manager, then the desktop portal, showing the file
  OpenFolder,  // the opener's launch of the file's folder
};

// Events.
struct NameReserved {
  std::string path;  // the empty file made for this download
  bool operator==(const NameReserved&) const = default;
};
struct ReservationFailed {
  std::string name;    // the safe name that could not be reserved
  std::string detail;  // the library's or system's text (for standard error only)
  bool operator==(const ReservationFailed&) const = default;
};
struct DestinationRefused {
  std::string detail;  // the engine could not take the reserved path
  bool operator==(const DestinationRefused&) const = default;
};
struct DownloadFailed {
  DownloadFault fault;
  std::string detail;
  bool operator==(const DownloadFailed&) const = default;
};
// The engine's network process ended while the download was in flight; the engine itself
// reports nothing then, and the download would wait for ever. The engine reports nothing more
// of the download after it either.
struct NetworkProcessEnded {
  bool operator==(const NetworkProcessEnded&) const = default;
};
struct DownloadFinished {
  std::string content_type;  // as the server declared it; may be empty
  std::string leading;       // the file's first bytes (`leading_bytes`)
  bool operator==(const DownloadFinished&) const = default;
};
struct NoticeChosen {
  NoticeChoice choice;
  bool operator==(const NoticeChosen&) const = default;
};
struct StepEnded {
  NoticeStep step;
  bool ok = true;
  std::string detail;  // the failure's library text (for standard error only)
  bool operator==(const StepEnded&) const = default;
};
// The delay that `HideLater` started has passed.
struct HideTimeUp {
  bool held = false;  // the pointer or the keyboard is on the notice now
  bool operator==(const HideTimeUp&) const = default;
};
using DownloadEvent =
    std::variant<NameReserved, ReservationFailed, DestinationRefused, DownloadFailed, NetworkProcessEnded,
                 DownloadFinished, NoticeChosen, StepEnded, HideTimeUp>;

// Actions.
struct SaveTo {
  std::string path;  // the engine writes the download here, replacing the reserved empty file
  bool operator==(const SaveTo&) const = default;
};
struct CancelDownload {
  bool operator==(const CancelDownload&) const = default;
};
struct RemoveUnfinished {
  std::string path;  // `remove_unfinished_download` of it
  bool operator==(const RemoveUnfinished&) const = default;
};
struct NoticeButton {
  NoticeChoice choice;
  std::string label;
  bool operator==(const NoticeButton&) const = default;
};
struct ShowNotice {
  std::string text;
  bool warning = false;                // a failure, shown as a warning
  std::vector<NoticeButton> buttons;  // besides the close button that every notice has
  bool operator==(const ShowNotice&) const = default;
};
struct SetNoticeText {
  std::string text;
  bool operator==(const SetNoticeText&) const = default;
};
struct CloseNotice {
  bool operator==(const CloseNotice&) const = default;
};
struct RunStep {
  NoticeStep step;
  std::string path;  // the file, or for `OpenFolder` its folder
  bool operator==(const RunStep&) const = default;
};
struct ReportLine {
  std::string line;  // one line for standard error, with the library's own text
  bool operator==(const ReportLine&) const = default;
};
// Starts the notice's hide delay (`kNoticeHideDelay`) again from now; `HideTimeUp` answers it.
// The delay ends with the notice.
struct HideLater {
  bool operator==(const HideLater&) const = default;
};
using DownloadAction = std::variant<SaveTo, CancelDownload, RemoveUnfinished, ShowNotice, SetNoticeText, CloseNotice,
                                    RunStep, ReportLine, HideLater>;

// How long the notice of a complete download stays once nobody looks at it: long enough to
// read it and reach for "Open", short enough that it is gone before the next thing on the page.
inline constexpr std::chrono::seconds kNoticeHideDelay{8};

// One download from its start to its end and its notice's last answer. A failure is reported
// once however often the engine reports it (the engine reports a cancel it was asked for as a
// failure too, and every failure is followed by "finished"); nothing the engine reports after the
// end changes the notice. The notice of a complete download hides by itself once the delay has
// passed with neither the pointer nor the keyboard on it; a notice that tells of a failure (of
// the download, or of opening its file) stays until it is closed.
class DownloadNotice {
 public:
  enum class State {
    Starting,  // no file yet
    Saving,    // the reserved file is the destination
    Finished,  // complete; the notice offers the file
    Failed,    // given up; the notice says so and nothing is left on disk
  };

  std::vector<DownloadAction> on(const DownloadEvent& event);

  State state() const { return state_; }
  // The reserved file (empty before `NameReserved`).
  const std::string& path() const { return path_; }

 private:
  std::vector<DownloadAction> fail(DownloadFault fault, std::string_view detail);
  std::vector<DownloadAction> finish(const DownloadFinished& finished);
  std::vector<DownloadAction> choose(NoticeChoice choice);
  std::vector<DownloadAction> step_ended(const StepEnded& ended);
  std::vector<DownloadAction> time_up(const HideTimeUp& time_up) const;

  State state_ = State::Starting;
  std::string path_;
  std::string name_;  // what the notice calls the file
  bool runs_programs_ = false;
  bool stays_ = false;  // the notice tells of a failure to open or show the file
};

}  // namespace quendal::shell
