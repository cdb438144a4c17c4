/*
 * Runs the download notice's state machine through scripted events and compares the actions it
 * returns with the expected ones. What the machine wants done is seen here purely as data: an
 * event such as a reserved name or a failed step goes in, and an ordered list of actions such as
 * saving, cancelling, showing or reporting comes out. Each case keeps one machine for all its
 * steps, so a step's result depends on those before it. The describe functions turn actions into
 * text so that a mismatch can be read. A last test maps engine error codes to the faults that
 * failure events carry.
 */
#include "shell/downloads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendal::shell {
namespace {

// --- The notice's machine, as a table of transitions ----------------------------------------

using State = DownloadNotice::State;
using Actions = std::vector<DownloadAction>;

// Notices and report lines use the last part, invoices.csv, while SaveTo, RemoveUnfinished,
// RevealFile and OpenFile carry the whole path. OpenFolder gets the part before the name,
// /home/ann/Downloads.
const std::string kPath = "/home/ann/Downloads/invoices.csv";
// The case for this file reports it as text/plain with content that starts with #!/bin/sh, and
// expects the Open button to be withheld: a harmless declared type is not enough to make a file
// openable.
const std::string kTool = "/home/ann/Downloads/tool.sh";
// The library's texts: they may reach standard error, never the notice.
const std::string kRaw = "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: raw";

const NoticeButton kOpen{NoticeChoice::Open, "Open"};
const NoticeButton kShow{NoticeChoice::ShowInFolder, "Show in folder"};

// Visits the action with one generic lambda. As A depends on the argument, if constexpr discards
// the branches for other types, so a.path is compiled just for actions that have it. An action
// type without a branch here would print as "?".
std::string describe(const DownloadAction& action) {
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, SaveTo>) return "SaveTo " + a.path;
        if constexpr (std::is_same_v<A, CancelDownload>) return "CancelDownload";
        if constexpr (std::is_same_v<A, RemoveUnfinished>) return "RemoveUnfinished " + a.path;
        if constexpr (std::is_same_v<A, ShowNotice>) {
          // A finished download prints as ShowNotice "Downloaded invoices.csv" [Open] [Show in
          // folder]; a failure has " warning" after the closing quote and no buttons.
          std::string text = "ShowNotice \"" + a.text + "\"" + (a.warning ? " warning" : "");
          // The label is printed but not the button's choice, so the text alone cannot show a
          // button that is wired to the wrong choice.
          for (const auto& b : a.buttons) text += " [" + b.label + "]";
          return text;
        }
        if constexpr (std::is_same_v<A, SetNoticeText>) return "SetNoticeText \"" + a.text + "\"";
        if constexpr (std::is_same_v<A, CloseNotice>) return "CloseNotice";
        // The step appears as its enumerator's number, so reading a failure message needs the
        // order in which NoticeStep declares its values.
        if constexpr (std::is_same_v<A, RunStep>) return "RunStep " + std::to_string(int(a.step)) + " " + a.path;
        if constexpr (std::is_same_v<A, ReportLine>) return "ReportLine " + a.line;
        if constexpr (std::is_same_v<A, HideLater>) return "HideLater";
        return "?";
      },
      action);
}

// Keeps the order of the actions and ends each with "; ", so a lone CloseNotice gives
// "CloseNotice; ". An empty list gives "nothing", which keeps the message for an ignored event
// from being blank.
std::string describe(const Actions& actions) {
  std::string text;
  for (const auto& action : actions) text += describe(action) + "; ";
  return text.empty() ? "nothing" : text;
}

// The expected list is the complete answer to the event: an empty one claims that the machine
// ignores the event, and an extra, missing or reordered action fails the step.
struct Step {
  DownloadEvent event;
  Actions expected;
};

// Failures share one order of actions: the report line with the raw detail, then CancelDownload if
// the machine itself gives up, then RemoveUnfinished if a path was reserved, then the warning
// notice. DestinationRefused after NameReserved gives all four. ReservationFailed has no file to
// remove, and NetworkProcessEnded has no download to cancel.
TEST(DownloadNoticeMachine, Transitions) {
  // Plain text with a matching type, so the notice may offer Open. The same event with no
  // NameReserved before it is expected to fail the download, since there is no path to offer.
  const DownloadFinished csv{"text/csv", "number,amount\n"};
  // Once a row has reached Finished or Failed, further reports about the download yield no
  // actions, and after a failure even a late NameReserved gets no SaveTo. This matters after
  // CancelDownload: the engine reports that cancel as a failure too, which would otherwise bring
  // up a second notice.
  const struct {
    const char* what;
    // HideTimeUp{true} starts the delay again and HideTimeUp{false} closes the notice, so true,
    // true, false gives HideLater, HideLater, CloseNotice. After a failed open, or a failed
    // download, HideTimeUp{false} yields nothing, so that the message stays until Close is chosen.
    std::vector<Step> steps;
    // Compared after the last step; the states in between show only through the actions. Closing
    // the notice does not end a download: the row that closes it early still expects Saving.
    State end;
  } cases[] = {
      {"a download that completes offers the file; later reports change nothing",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {csv, {ShowNotice{"Downloaded invoices.csv", false, {kOpen, kShow}}, HideLater{}}},
        {csv, {}},
        {DownloadFailed{DownloadFault::Network, kRaw}, {}}},
       State::Finished},
      {"a failure is told once in plain words, however often it is reported, and its files go",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {DownloadFailed{DownloadFault::Network, kRaw},
         {ReportLine{"Quendal: download invoices.csv: failed: " + kRaw + "\n"}, RemoveUnfinished{kPath},
          ShowNotice{"The download of invoices.csv failed: the connection to the server was lost", true, {}}}},
        {DownloadFailed{DownloadFault::Network, kRaw}, {}},
        {DownloadFailed{DownloadFault::Cancelled, kRaw}, {}},
        {csv, {}}},
       State::Failed},
      {"a cancel by the engine is a failure",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {DownloadFailed{DownloadFault::Cancelled, "cancelled"},
         {ReportLine{"Quendal: download invoices.csv: failed: cancelled\n"}, RemoveUnfinished{kPath},
          ShowNotice{"The download of invoices.csv failed: it was stopped before it was complete", true, {}}}}},
       State::Failed},
      {"a file that cannot be written",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {DownloadFailed{DownloadFault::Destination, "No space left on device"},
         {ReportLine{"Quendal: download invoices.csv: failed: No space left on device\n"}, RemoveUnfinished{kPath},
          ShowNotice{"The download of invoices.csv failed: the file could not be written", true, {}}}}},
       State::Failed},
      {"an engine failure of another kind",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {DownloadFailed{DownloadFault::Other, "odd"},
         {ReportLine{"Quendal: download invoices.csv: failed: odd\n"}, RemoveUnfinished{kPath},
          ShowNotice{"The download of invoices.csv failed: it could not be completed", true, {}}}}},
       State::Failed},
      {"a failure before any file was reserved removes nothing",
       {{DownloadFailed{DownloadFault::Network, kRaw},
         {ReportLine{"Quendal: download the file: failed: " + kRaw + "\n"},
          ShowNotice{"The download of the file failed: the connection to the server was lost", true, {}}}},
        {NameReserved{kPath}, {}},
        {csv, {}}},
       State::Failed},
      {"no free file: the download is cancelled, and the cancel's own report is its echo",
       {{ReservationFailed{"invoices.csv", "cannot create /ro/invoices.csv: Read-only file system (os error 30)"},
         {ReportLine{"Quendal: download invoices.csv: cannot save it: cannot create /ro/invoices.csv: Read-only "
                     "file system (os error 30)\n"},
          CancelDownload{},
          ShowNotice{"The download of invoices.csv failed: no file could be made for it in the download folder", true,
                     {}}}},
        {DownloadFailed{DownloadFault::Cancelled, "cancelled"}, {}},
        {csv, {}}},
       State::Failed},
      {"a reserved path the engine cannot take is a reported failure, not a silent cancel",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {DestinationRefused{"Invalid byte sequence in conversion input"},
         {ReportLine{"Quendal: download invoices.csv: cannot save it: Invalid byte sequence in conversion input\n"},
          CancelDownload{}, RemoveUnfinished{kPath},
          ShowNotice{"The download of invoices.csv failed: its file could not be handed to the download", true, {}}}},
        {DownloadFailed{DownloadFault::Cancelled, "cancelled"}, {}},
        {csv, {}}},
       State::Failed},
      {"finished without a file is told as a failure",
       {{csv,
         {ReportLine{"Quendal: download the file: failed: finished before a file was chosen for it\n"},
          ShowNotice{"The download of the file failed: it could not be completed", true, {}}}}},
       State::Failed},
      {"a file that runs programs is only shown in its folder, and the notice says why",
       {{NameReserved{kTool}, {SaveTo{kTool}}},
        {DownloadFinished{"text/plain", "#!/bin/sh\n"},
         {ShowNotice{"Downloaded tool.sh. It is not opened from here because files of this kind can run programs.",
                     false,
                     {kShow}},
          HideLater{}}},
        {NoticeChosen{NoticeChoice::Open}, {}},
        {NoticeChosen{NoticeChoice::ShowInFolder}, {RunStep{NoticeStep::RevealFile, kTool}}}},
       State::Finished},
      {"Open hands the file to the opener; its failure is told in words",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {csv, {ShowNotice{"Downloaded invoices.csv", false, {kOpen, kShow}}, HideLater{}}},
        {NoticeChosen{NoticeChoice::Open}, {RunStep{NoticeStep::OpenFile, kPath}}},
        {StepEnded{NoticeStep::OpenFile, false, "No such file or directory (os error 2)"},
         {ReportLine{"Quendal: download invoices.csv: cannot open it: No such file or directory (os error 2)\n"},
          SetNoticeText{"No program could open the file"}}},
        {NoticeChosen{NoticeChoice::Open}, {RunStep{NoticeStep::OpenFile, kPath}}},
        {StepEnded{NoticeStep::OpenFile, true, ""}, {}}},
       State::Finished},
      {"Show in folder falls back to opening the folder, then says no file manager could",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {csv, {ShowNotice{"Downloaded invoices.csv", false, {kOpen, kShow}}, HideLater{}}},
        {NoticeChosen{NoticeChoice::ShowInFolder}, {RunStep{NoticeStep::RevealFile, kPath}}},
        {StepEnded{NoticeStep::RevealFile, false, kRaw},
         {ReportLine{"Quendal: download invoices.csv: no file manager shows it: " + kRaw + "\n"},
          RunStep{NoticeStep::OpenFolder, "/home/ann/Downloads"}}},
        {StepEnded{NoticeStep::OpenFolder, false, "No such file or directory (os error 2)"},
         {ReportLine{"Quendal: download invoices.csv: cannot open its folder: No such file or directory (os "
                     "error 2)\n"},
          SetNoticeText{"No file manager could show the file"}}}},
       State::Finished},
      {"a shown file, or an opened folder, needs nothing more",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {csv, {ShowNotice{"Downloaded invoices.csv", false, {kOpen, kShow}}, HideLater{}}},
        {NoticeChosen{NoticeChoice::ShowInFolder}, {RunStep{NoticeStep::RevealFile, kPath}}},
        {StepEnded{NoticeStep::RevealFile, true, ""}, {}},
        {StepEnded{NoticeStep::OpenFolder, true, ""}, {}}},
       State::Finished},
      {"the notice's buttons do nothing before the file is there; closing always closes",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {NoticeChosen{NoticeChoice::Open}, {}},
        {NoticeChosen{NoticeChoice::ShowInFolder}, {}},
        {NoticeChosen{NoticeChoice::Close}, {CloseNotice{}}}},
       State::Saving},
      {"the end of the network process, which the engine does not report, is a failure",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {NetworkProcessEnded{},
         {ReportLine{"Quendal: download invoices.csv: failed: the engine's network process ended\n"},
          RemoveUnfinished{kPath},
          ShowNotice{"The download of invoices.csv failed: the connection to the server was lost", true, {}}}},
        {NetworkProcessEnded{}, {}},
        {DownloadFailed{DownloadFault::Network, kRaw}, {}}},
       State::Failed},
      {"the network process ending after the download is complete changes nothing",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {csv, {ShowNotice{"Downloaded invoices.csv", false, {kOpen, kShow}}, HideLater{}}},
        {NetworkProcessEnded{}, {}}},
       State::Finished},
      {"a complete download's notice hides once the delay passes with nobody on it",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {csv, {ShowNotice{"Downloaded invoices.csv", false, {kOpen, kShow}}, HideLater{}}},
        {HideTimeUp{true}, {HideLater{}}},
        {HideTimeUp{true}, {HideLater{}}},
        {HideTimeUp{false}, {CloseNotice{}}}},
       State::Finished},
      {"a notice that says the file could not be opened stays until closed",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {csv, {ShowNotice{"Downloaded invoices.csv", false, {kOpen, kShow}}, HideLater{}}},
        {NoticeChosen{NoticeChoice::Open}, {RunStep{NoticeStep::OpenFile, kPath}}},
        {StepEnded{NoticeStep::OpenFile, false, "No such file or directory (os error 2)"},
         {ReportLine{"Quendal: download invoices.csv: cannot open it: No such file or directory (os error 2)\n"},
          SetNoticeText{"No program could open the file"}}},
        {HideTimeUp{false}, {}},
        {NoticeChosen{NoticeChoice::Close}, {CloseNotice{}}}},
       State::Finished},
      {"a failed download's notice never hides by itself",
       {{NameReserved{kPath}, {SaveTo{kPath}}},
        {NetworkProcessEnded{},
         {ReportLine{"Quendal: download invoices.csv: failed: the engine's network process ended\n"},
          RemoveUnfinished{kPath},
          ShowNotice{"The download of invoices.csv failed: the connection to the server was lost", true, {}}}},
        {HideTimeUp{false}, {}}},
       State::Failed},
      {"a failed notice closes",
       {{DownloadFailed{DownloadFault::Network, "x"},
         {ReportLine{"Quendal: download the file: failed: x\n"},
          ShowNotice{"The download of the file failed: the connection to the server was lost", true, {}}}},
        {NoticeChosen{NoticeChoice::Open}, {}},
        {NoticeChosen{NoticeChoice::Close}, {CloseNotice{}}}},
       State::Failed},
  };
  for (const auto& c : cases) {
    // A new machine has no file name yet, which is why a failure with no NameReserved before it
    // speaks of "the file". ReservationFailed brings its own name.
    DownloadNotice machine;
    // Counts from 0, so "step 0" in a failure message is the row's first event.
    int number = 0;
    for (const auto& step : c.steps) {
      // The event is fed in once and its result kept for all the checks, because on() changes the
      // state: a second DownloadFinished, for instance, returns an empty list.
      const auto actions = machine.on(step.event);
      // Comparing the texts makes a failure readable. The comparison of the actions themselves,
      // which follows, does not depend on what describe leaves out.
      EXPECT_EQ(describe(actions), describe(step.expected)) << c.what << ", step " << number;
      EXPECT_TRUE(actions == step.expected) << c.what << ", step " << number;
      // The library's own text never reaches what the user reads.
      for (const auto& action : actions) {
        // "GDBus" is the marker to look for because kRaw starts with it, and many of the failure
        // events carry kRaw as their detail.
        if (const auto* notice = std::get_if<ShowNotice>(&action)) {
          EXPECT_EQ(notice->text.find("GDBus"), std::string::npos);
        }
        // The step failures fed in end in texts such as "(os error 2)". A failed OpenFile must
        // turn that into "No program could open the file" and leave the detail to the report line.
        if (const auto* text = std::get_if<SetNoticeText>(&action)) {
          EXPECT_EQ(text->text.find("os error"), std::string::npos);
        }
      }
      ++number;
    }
    EXPECT_EQ(machine.state(), c.end) << c.what;
  }
}

// The engine's error codes as the glue passes them: those of its download domain, and nothing
// for an error of another domain.
TEST(DownloadNotice, EachEngineErrorGivesItsFault) {
  // Just 499, 400 and 401 have a fault of their own; 402, 0, -1 and an absent code all fall to
  // Other. The fault selects the notice's wording: 401 gives Destination, which the transitions
  // above word as "the file could not be written".
  const std::pair<std::optional<int>, DownloadFault> cases[] = {
      {499, DownloadFault::Network},     {400, DownloadFault::Cancelled}, {401, DownloadFault::Destination},
      {402, DownloadFault::Other},       {0, DownloadFault::Other},       {-1, DownloadFault::Other},
      {std::nullopt, DownloadFault::Other},
  };
  for (const auto& [code, fault] : cases) {
    EXPECT_EQ(download_fault_of(code), fault) << (code ? std::to_string(*code) : "another domain");
  }
}

}  // namespace
}  // namespace quendal::shell
