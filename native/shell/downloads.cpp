#include "shell/downloads.hpp"

#include <utility>

#include "base/i18n.hpp"
#include "shell/download_programs.hpp"

namespace quendal::shell {
namespace {

// --- Every text the notice shows, and the lines for standard error --------------------------
// The notice speaks in plain words, in the user's language; the library's own text for a failure
// goes only to standard error, in English, where whoever looks after the desk can read it.

namespace i18n = base::i18n;

constexpr const char* kOpenLabel = i18n::tr_noop("Open");
constexpr const char* kShowInFolderLabel = i18n::tr_noop("Show in folder");
constexpr std::string_view kUnnamedFile = "the file";

std::string finished_text(std::string_view name) {
  // TRANSLATORS: {file} is the downloaded file's name.
  return i18n::fill(i18n::tr("Downloaded {file}"), {{"file", name}});
}

std::string finished_not_opened_text(std::string_view name) {
  return i18n::fill(
      i18n::tr("Downloaded {file}. It is not opened from here because files of this kind can run programs."),
      {{"file", name}});
}

// TRANSLATORS: these complete "The download of {file} failed: {reason}".
std::string_view fault_words(DownloadFault fault) {
  switch (fault) {
    case DownloadFault::Network:
      return i18n::tr("the connection to the server was lost");
    case DownloadFault::Destination:
      return i18n::tr("the file could not be written");
    case DownloadFault::Cancelled:
      return i18n::tr("it was stopped before it was complete");
    case DownloadFault::Other:
      break;
  }
  return i18n::tr("it could not be completed");
}
constexpr const char* kNoFileWords = i18n::tr_noop("no file could be made for it in the download folder");
constexpr const char* kUnusablePathWords = i18n::tr_noop("its file could not be handed to the download");

std::string failed_text(std::string_view name, std::string_view why) {
  // TRANSLATORS: {file} is the file's name, or "the file" when the server gave none.
  return i18n::fill(i18n::tr("The download of {file} failed: {reason}"), {{"file", name}, {"reason", why}});
}

constexpr std::string_view kNetworkProcessEndedDetail = "the engine's network process ended";
constexpr std::string_view kFinishedUnsavedDetail = "finished before a file was chosen for it";

std::string step_failed_text(NoticeStep step) {
  return step == NoticeStep::OpenFile ? i18n::tr("No program could open the file")
                                      : i18n::tr("No file manager could show the file");
}

std::string report_line(std::string_view name, std::string_view what, std::string_view detail) {
  return "Quendal: download " + std::string(name) + ": " + std::string(what) + ": " + std::string(detail) + "\n";
}

std::string_view step_words(NoticeStep step) {
  switch (step) {
    case NoticeStep::OpenFile:
      return "cannot open it";
    case NoticeStep::RevealFile:
      return "no file manager shows it";
    case NoticeStep::OpenFolder:
      break;
  }
  return "cannot open its folder";
}

// The file and the folder a download's path names, as the notice speaks of them.
std::string name_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folder_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

}  // namespace

// --- The machine ---------------------------------------------------------------------------

std::vector<DownloadAction> DownloadNotice::on(const DownloadEvent& event) {
  // One overload per event: an event without one does not compile.
  struct Visitor {
    DownloadNotice& self;
    std::vector<DownloadAction> operator()(const NameReserved& reserved) const {
      if (self.state_ != State::Starting) return {};
      self.state_ = State::Saving;
      self.path_ = reserved.path;
      self.name_ = name_of(self.path_);
      return {SaveTo{self.path_}};
    }
    std::vector<DownloadAction> operator()(const ReservationFailed& refused) const {
      if (self.state_ != State::Starting) return {};
      self.state_ = State::Failed;
      self.name_ = refused.name;
      return {ReportLine{report_line(self.name_, "cannot save it", refused.detail)}, CancelDownload{},
              ShowNotice{failed_text(self.name_, i18n::tr(kNoFileWords)), true, {}}};
    }
    std::vector<DownloadAction> operator()(const DestinationRefused& refused) const {
      if (self.state_ != State::Saving) return {};
      self.state_ = State::Failed;
      return {ReportLine{report_line(self.name_, "cannot save it", refused.detail)}, CancelDownload{},
              RemoveUnfinished{self.path_}, ShowNotice{failed_text(self.name_, i18n::tr(kUnusablePathWords)), true, {}}};
    }
    std::vector<DownloadAction> operator()(const DownloadFailed& failed) const {
      return self.fail(failed.fault, failed.detail);
    }
    // No cancel: the engine has already dropped its side of the download, and cancelling it then
    // crashes the engine (WebKitGTK 2.50).
    std::vector<DownloadAction> operator()(const NetworkProcessEnded&) const {
      return self.fail(DownloadFault::Network, kNetworkProcessEndedDetail);
    }
    std::vector<DownloadAction> operator()(const DownloadFinished& finished) const { return self.finish(finished); }
    std::vector<DownloadAction> operator()(const NoticeChosen& chosen) const { return self.choose(chosen.choice); }
    std::vector<DownloadAction> operator()(const StepEnded& ended) const { return self.step_ended(ended); }
    std::vector<DownloadAction> operator()(const HideTimeUp& time_up) const { return self.time_up(time_up); }
  };
  return std::visit(Visitor{*this}, event);
}

std::vector<DownloadAction> DownloadNotice::fail(DownloadFault fault, std::string_view detail) {
  // Once ended, later reports are echoes: the engine's "failed" for a cancel we asked for, or
  // the same failure reported again.
  if (state_ == State::Finished || state_ == State::Failed) return {};
  const bool saving = state_ == State::Saving;
  state_ = State::Failed;
  const std::string name = name_.empty() ? std::string(kUnnamedFile) : name_;
  std::vector<DownloadAction> actions{ReportLine{report_line(name, "failed", detail)}};
  if (saving) actions.emplace_back(RemoveUnfinished{path_});
  const std::string shown = name_.empty() ? std::string(i18n::tr("the file")) : name_;
  actions.emplace_back(ShowNotice{failed_text(shown, fault_words(fault)), true, {}});
  return actions;
}

std::vector<DownloadAction> DownloadNotice::finish(const DownloadFinished& finished) {
  if (state_ == State::Finished || state_ == State::Failed) return {};
  // "finished" with no destination ever taken: nothing was saved, so it is told as a failure.
  if (state_ == State::Starting) return fail(DownloadFault::Other, kFinishedUnsavedDetail);
  state_ = State::Finished;
  runs_programs_ = runs_programs(name_, finished.content_type, finished.leading);
  if (runs_programs_) {
    return {ShowNotice{finished_not_opened_text(name_), false,
                       {NoticeButton{NoticeChoice::ShowInFolder, std::string(i18n::tr(kShowInFolderLabel))}}},
            HideLater{}};
  }
  return {ShowNotice{finished_text(name_),
                     false,
                     {NoticeButton{NoticeChoice::Open, std::string(i18n::tr(kOpenLabel))},
                      NoticeButton{NoticeChoice::ShowInFolder, std::string(i18n::tr(kShowInFolderLabel))}}},
          HideLater{}};
}

std::vector<DownloadAction> DownloadNotice::time_up(const HideTimeUp& time_up) const {
  if (state_ != State::Finished || stays_) return {};
  // Not from under the pointer or the keyboard: it is looked at again after another delay.
  if (time_up.held) return {HideLater{}};
  return {CloseNotice{}};
}

std::vector<DownloadAction> DownloadNotice::choose(NoticeChoice choice) {
  if (choice == NoticeChoice::Close) return {CloseNotice{}};
  // The buttons exist only on the finished notice; "Open" never for a file that runs programs.
  if (state_ != State::Finished) return {};
  if (choice == NoticeChoice::Open) {
    if (runs_programs_) return {};
    return {RunStep{NoticeStep::OpenFile, path_}};
  }
  return {RunStep{NoticeStep::RevealFile, path_}};
}

DownloadFault download_fault_of(std::optional<int> engine_code) {
  if (!engine_code) return DownloadFault::Other;
  switch (static_cast<EngineDownloadError>(*engine_code)) {
    case EngineDownloadError::Network:
      return DownloadFault::Network;
    case EngineDownloadError::CancelledByUser:
      return DownloadFault::Cancelled;
    case EngineDownloadError::Destination:
      return DownloadFault::Destination;
  }
  return DownloadFault::Other;
}

std::vector<DownloadAction> DownloadNotice::step_ended(const StepEnded& ended) {
  if (ended.ok) return {};
  std::vector<DownloadAction> actions{ReportLine{report_line(name_, step_words(ended.step), ended.detail)}};
  // Without a file manager or portal, the folder itself is opened the way "Open" opens a file.
  if (ended.step == NoticeStep::RevealFile) {
    actions.emplace_back(RunStep{NoticeStep::OpenFolder, folder_of(path_)});
  } else {
    actions.emplace_back(SetNoticeText{step_failed_text(ended.step)});
    stays_ = true;
  }
  return actions;
}

}  // namespace quendal::shell
