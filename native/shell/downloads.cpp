#include "shell/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <span>

#include "base/i18n.hpp"
#include "base/os.hpp"
#include "base/text.hpp"
#include "bridge/ipc_request.hpp"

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

// --- Names -------------------------------------------------------------------------------

// More numbered copies than anyone keeps; past it the download fails rather than loop.
constexpr unsigned kMaxNumber = 9999;
// The engine writes a download to its path with this suffix until it is complete.
constexpr std::string_view kPartialSuffix = ".wkdownload";
// A file name has at most 255 bytes (NAME_MAX). The longest name a download ever has is its
// last numbered copy's partial file, "NAME (9999).wkdownload", so a cut name keeps room for
// the number and for the suffix.
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t decimal_digits(unsigned n) { return n < 10 ? 1 : 1 + decimal_digits(n / 10); }
constexpr std::size_t kNumberBytes = std::string_view(" ()").size() + decimal_digits(kMaxNumber);
constexpr std::size_t kMaxNameBytes = kMaxFileNameBytes - kNumberBytes - kPartialSuffix.size();
static_assert(kMaxNameBytes == 237, "the header and the README state the limit");
// A longer tail after the last dot is not kept whole when the name is cut.
constexpr std::size_t kMaxExtensionBytes = 16;

// Characters that make a name read as something it is not: controls (C0, DEL, C1), the
// characters that Unicode says are drawn as nothing (Default_Ignorable_Code_Point: the
// bidirectional controls, which can show "exe.pdf" for "fdp.exe", the zero-width ones, the soft
// hyphen, the Hangul fillers, variation selectors and tag characters among them), the line and
// paragraph separators, and the interlinear annotation marks, which hide the text between them.
bool is_deceptive(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kInvisible[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  return std::ranges::any_of(kInvisible, [c](const Range& range) { return c >= range.first && c <= range.last; });
}

// Spaces that a name may not start or end with, where they would go unseen: Unicode's
// White_Space characters that are not controls (the line and paragraph separators are replaced
// anyway).
bool is_space(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The longest prefix of `text` of at most `limit` bytes that ends between two UTF-8 sequences.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string cut_keeping_extension(const std::string& name) {
  if (name.size() <= kMaxNameBytes) return name;
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes) {
    const std::string_view extension = std::string_view(name).substr(dot);
    return std::string(utf8_prefix(name, kMaxNameBytes - extension.size())) + std::string(extension);
  }
  return std::string(utf8_prefix(name, kMaxNameBytes));
}

std::string name_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folder_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// --- Files that run programs ---------------------------------------------------------------

// Extensions (lower case, with the dot) whose files the desktop starts as programs, installs,
// or hands to an interpreter; the Windows ones count because under WSL the opener hands files
// to Windows, which runs them.
constexpr std::string_view kProgramExtensions[] = {
    ".desktop", ".jar", ".jnlp", ".class", ".appimage", ".run", ".bin", ".elf", ".out", ".sh", ".bash", ".zsh",
    ".ksh", ".csh", ".tcsh", ".fish", ".py", ".pyc", ".pyw", ".pl", ".pm", ".rb", ".php", ".lua",
    ".tcl", ".awk", ".js", ".mjs", ".jse", ".exe", ".com", ".msi", ".bat", ".cmd", ".ps1", ".vbs",
    ".vbe", ".wsf", ".scr", ".lnk", ".deb", ".rpm", ".flatpak", ".flatpakref", ".snap", ".apk", ".command",
    ".kwinscript",
};

// Content types (lower case, no parameters) of programs, scripts and installers.
constexpr std::string_view kProgramTypes[] = {
    "application/x-desktop",
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-elf",
    "application/x-shellscript",
    "application/x-sh",
    "text/x-sh",
    "application/x-csh",
    "application/x-perl",
    "text/x-perl",
    "application/x-python",
    "application/x-python-code",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
    "text/x-ruby",
    "application/x-php",
    "text/x-php",
    "application/x-lua",
    "text/x-lua",
    "application/x-tcl",
    "text/x-tcl",
    "application/x-awk",
    "text/javascript",
    "application/javascript",
    "application/x-javascript",
    "application/java-archive",
    "application/x-java-archive",
    "application/x-jar",
    "application/x-java",
    "application/java-vm",
    "application/x-java-jnlp-file",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-appimage",
    "application/x-ms-dos-executable",
    "application/x-msdos-program",
    "application/x-msdownload",
    "application/x-dosexec",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-installer",
    "application/x-bat",
    "application/x-ms-shortcut",
    "application/vnd.debian.binary-package",
    "application/x-deb",
    "application/x-debian-package",
    "application/x-rpm",
    "application/x-redhat-package-manager",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.snap",
    "application/vnd.android.package-archive",
};

bool has_program_extension(std::string_view name) {
  // "tool.sh." is still "tool.sh" to anyone who reads it, and to some desktops.
  while (name.ends_with('.')) name.remove_suffix(1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = base::ascii_lowercase(name.substr(dot));
  return std::ranges::find(kProgramExtensions, extension) != std::end(kProgramExtensions);
}

bool is_program_type(std::string_view content_type) {
  // Only the type and subtype decide: parameters the reader would refuse ("x-sh; charset")
  // must not hide a program's type, so they are not read at all.
  const auto media_type = bridge::parse_media_type(content_type.substr(0, content_type.find(';')));
  return media_type && std::ranges::find(kProgramTypes, media_type->essence()) != std::end(kProgramTypes);
}

bool starts_like_program(std::string_view leading) {
  // ELF (executables, shared objects, AppImages), scripts, DOS/PE executables, Java classes.
  for (const std::string_view magic : {std::string_view("\x7F" "ELF"), std::string_view("#!"),
                                       std::string_view("MZ"), std::string_view("\xCA\xFE\xBA\xBE")}) {
    if (leading.starts_with(magic)) return true;
  }
  // A desktop entry: the desktop's own type rules look for its group header anywhere in the
  // first 256 bytes, so that a comment before it still makes it one.
  const std::string_view head = leading.substr(0, 256);
  return head.find("[Desktop Entry]") != std::string_view::npos ||
         head.find("[Desktop Action") != std::string_view::npos ||
         head.find("[KDE Desktop Entry]") != std::string_view::npos;
}

}  // namespace

std::string download_directory(const std::optional<std::string>& configured, std::string_view home) {
  if (configured && !configured->empty() && configured->front() == '/') return *configured;
  return (std::filesystem::path(std::string(home)) / "Downloads").string();
}

std::string safe_download_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  // Decoded first, so that spaces of more than one byte are trimmed like " ".
  std::vector<std::pair<std::optional<char32_t>, std::string_view>> characters;
  for (std::size_t at = 0; at < base.size();) {
    const auto step = base::utf8_step(base, at);
    characters.emplace_back(step.code_point, base.substr(at, step.length));
    at += step.length;
  }
  const auto is_blank = [](const auto& character) { return character.first && is_space(*character.first); };
  std::size_t first = 0, last = characters.size();
  while (first < last && (is_blank(characters[first]) || characters[first].first == U'.')) ++first;
  while (last > first && is_blank(characters[last - 1])) --last;
  std::string name;
  name.reserve(base.size());
  for (std::size_t at = first; at < last; ++at) {
    const auto& [code_point, bytes] = characters[at];
    if (!code_point) {
      base::append_utf8(name, 0xFFFD);  // ill-formed: the name stays text
    } else if (is_deceptive(*code_point)) {
      name += '_';
    } else {
      name += bytes;
    }
  }
  name = cut_keeping_extension(name);
  return name.empty() ? std::string("download") : name;
}

std::string numbered_name(std::string_view name, unsigned number) {
  const auto dot = name.find_last_of('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view{};
  return std::string(stem) + " (" + std::to_string(number) + ")" + std::string(extension);
}

Result<std::string> reserve_download_file(const std::string& directory, std::string_view name) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return Failure{"cannot create the download folder " + directory + ": " + error.message()};
  for (unsigned number = 0; number <= kMaxNumber; ++number) {
    const std::string candidate = number == 0 ? std::string(name) : numbered_name(name, number);
    const std::string path = (std::filesystem::path(directory) / candidate).string();
    const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd) return path;
    if (errno != EEXIST) return Failure{"cannot create " + path + ": " + base::os_error_text(errno)};
  }
  return Failure{"no free name for " + std::string(name) + " in " + directory};
}

std::string partial_download_path(std::string_view path) { return std::string(path) + std::string(kPartialSuffix); }

void remove_unfinished_download(const std::string& path) {
  struct stat status {};
  // The reserved file goes only while it is still the empty file made for the download; the
  // engine's partial file is the download's own whatever it holds.
  if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) ::unlink(path.c_str());
  const std::string partial = partial_download_path(path);
  if (::lstat(partial.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(partial.c_str());
}

std::string leading_bytes(const std::string& path) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return {};
  std::string bytes(kLeadingBytes, '\0');
  // A read that fails keeps what came before it: fewer bytes to look at, never a wrong answer.
  bytes.resize(base::read_full(fd.get(), std::as_writable_bytes(std::span(bytes))).bytes);
  return bytes;
}

bool runs_programs(std::string_view name, std::string_view content_type, std::string_view leading) {
  return has_program_extension(name) || is_program_type(content_type) || starts_like_program(leading);
}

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
