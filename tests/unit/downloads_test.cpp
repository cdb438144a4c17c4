/*
 * Tests the path a download takes from its suggested name to the notice the user reads. The name
 * functions are checked as pure text tables; reservation, numbering and clean-up then run on real
 * files, where the empty file made under a name is what holds that name. The process helpers are
 * tried on a real child and on a hand-made process directory. The notice's machine is driven by
 * events alone: it returns actions, which these tests compare and never carry out. Tests that
 * write files use a temporary folder of their own.
 */
#include "shell/downloads.hpp"
#include "shell/download_names.hpp"
#include "shell/download_programs.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "base/os.hpp"
#include "base/text.hpp"
#include "shell/engine_processes.hpp"
#include "opener_test_support.hpp"

namespace quendal::shell {
namespace {

// Together the rows say that the part after the last slash or backslash is kept, that spaces and
// dots go from the front and spaces from the end, and that an unwanted character inside becomes
// one underscore instead of vanishing. "../../.bashrc" thus gives "bashrc", and a name with
// nothing left, such as ".." or "dir/", becomes "download".
TEST(Downloads, SafeNameHasNoPathPartsNoLeadingDotsAndNoControlCharacters) {
  const struct {
    const char* suggested;
    const char* expected;
  } cases[] = {
      {"invoices.csv", "invoices.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.txt", "c.txt"},
      {"..", "download"},
      {"", "download"},
      {"dir/", "download"},
      {" . hidden ", "hidden"},
      {"line\nbreak\t.txt", "line_break_.txt"},
      {"Rechnung März.pdf", "Rechnung März.pdf"},
      // Bidirectional controls would show "invoice\u202Efdp.exe" as "invoiceexe.pdf".
      {"invoice\u202Efdp.exe", "invoice_fdp.exe"},
      {"a\u2066b\u2067c\u2068d\u2069e", "a_b_c_d_e"},
      {"\u200Eleft\u200Fright\u202Aembed\u202Cpop\u061C", "_left_right_embed_pop_"},
      // Zero-width characters hide in a name that looks like another one.
      {"pay\u200Bment\u200C\u200D.pdf\uFEFF", "pay_ment__.pdf_"},
      {"word\u2060joiner", "word_joiner"},
      // C1 controls, and ill-formed UTF-8 as U+FFFD, so that the name is always text.
      {"c1\u0085\u009Bname", "c1__name"},
      {"bad\xFF\xC3.txt", "bad\uFFFD\uFFFD.txt"},
      // Every character that Unicode draws as nothing, and the separators that break a line.
      {"soft\u00ADhyphen\u034Fjoiner", "soft_hyphen_joiner"},
      {"\u115F\u1160\u3164\uFFA0fillers", "____fillers"},
      {"mongolian\u180Evs\u180B", "mongolian_vs_"},
      {"line\u2028para\u2029.pdf", "line_para_.pdf"},
      {"fn\u2061\u2062\u2063\u2064x", "fn____x"},
      {"old\u206A\u206Fshaping", "old__shaping"},
      {"emoji\uFE0F\uFE00.txt", "emoji__.txt"},
      {"note\uFFF9hidden\uFFFBtext", "note_hidden_text"},
      {"tag\U000E0041\U000E007Fs", "tag__s"},
      {"music\U0001D173beam\U0001D17A", "music_beam_"},
      {"sel\U000E0100ector", "sel_ector"},
      // Spaces that would go unseen at either end, of any kind; inside a name they stay.
      {"\u00A0invoice.pdf", "invoice.pdf"},
      {"\u3000\u00A0 .report.pdf\u3000", "report.pdf"},
      {"two\u00A0words\u3000.txt", "two\u00A0words\u3000.txt"},
      {"\u2003\u202F\u205Fx", "x"},
      // Characters that only look unusual stay.
      {"日本語 – “quoted”.txt", "日本語 – “quoted”.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
  const auto long_name = safe_download_name(std::string(300, 'a') + ".csv");
  // The limit is the 255 bytes of a file name less 7 for a copy number such as " (9999)" and 11
  // for ".wkdownload": 255 - 7 - 11 = 237.
  EXPECT_LE(long_name.size(), 237u);
  // A cut never splits a UTF-8 sequence.
  const auto umlauts = safe_download_name(std::string(1, 'x') + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "ä";
    return s;
  }());
  // The x takes one byte and each umlaut two, so a name cut between whole characters has an odd
  // size, at most 1 + 118 * 2 = 237. Half an umlaut at the end would make it even.
  EXPECT_EQ(umlauts.size() % 2, 1u);
}

// Relies on utf8_lossy changing ill-formed text and leaving well-formed text as it is. A U+FFFD
// that is already in the name is valid text and passes.
bool is_utf8(const std::string& text) { return base::utf8_lossy(text) == text; }

// The cut takes bytes from the stem and keeps the last extension. For 300 letters and ".pdf" that
// leaves 237 - 4 = 233 letters; of ".tar.gz" only ".gz" counts as the extension.
TEST(Downloads, ALongNameIsCutBeforeItsExtensionAndStaysText) {
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "ä";
  const struct {
    std::string suggested;
    std::string ending;
  } cases[] = {
      {std::string(300, 'a') + ".pdf", std::string(233, 'a') + ".pdf"},
      {"x" + umlauts + ".tar.gz", ".gz"},
      {umlauts + ".xlsx", ".xlsx"},
      {"€" + umlauts + umlauts, "ä"},
      // A "extension" longer than any real one is cut like the rest of the name.
      {"a." + std::string(300, 'b'), std::string(20, 'b')},
  };
  for (const auto& c : cases) {
    const auto name = safe_download_name(c.suggested);
    EXPECT_LE(name.size(), 237u) << c.suggested;
    // The result may fall one byte short, because a two-byte umlaut is dropped whole when only one
    // byte is left for it. With "x" in front and ".gz" behind, 234 bytes remain for the stem,
    // which then holds the x and 116 umlauts: 233 bytes, or 236 with the extension.
    EXPECT_GE(name.size(), 236u) << c.suggested;
    EXPECT_TRUE(name.ends_with(c.ending)) << name;
    EXPECT_TRUE(is_utf8(name)) << name;
  }
  EXPECT_EQ(safe_download_name(std::string(300, 'a') + ".pdf"), std::string(233, 'a') + ".pdf");
}

// The longest name a download has is the partial file of its last numbered copy: a cut name
// leaves room for " (9999)" and ".wkdownload" in the 255 bytes of a file name.
TEST(Downloads, EveryCopyOfALongNameHasAPartialFileThatFits) {
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "ä";
  const struct {
    std::string suggested;
    std::string extension;
  } cases[] = {
      {std::string(300, 'a') + ".pdf", ".pdf"},
      {std::string(300, 'a') + "." + std::string(15, 'x'), "." + std::string(15, 'x')},  // the longest kept
      {"x" + umlauts + ".xlsx", ".xlsx"},
      {std::string(300, 'a'), ""},
  };
  opener_test::TempDir temp;
  // The folder does not exist yet; the first reservation makes it. All rows can share it, because
  // their cut names differ and so their copies do not use up each other's numbers.
  const auto directory = (temp.path() / "Downloads").string();
  for (const auto& c : cases) {
    const auto name = safe_download_name(c.suggested);
    // 9999 gives the longest suffix, and a 237-byte name then fills 237 + 7 + 11 = 255 bytes
    // exactly. The number 10 is also the last copy made on disk below.
    for (const unsigned number : {10u, 9999u}) {
      const auto partial = partial_download_path(numbered_name(name, number));
      EXPECT_LE(partial.size(), 255u) << partial;
      EXPECT_TRUE(partial.ends_with(" (" + std::to_string(number) + ")" + c.extension + ".wkdownload")) << partial;
    }
    // The tenth copy on a real file system: the engine's partial file can be made beside it.
    std::string path;
    // Eleven reservations: copy 0 takes the plain name and copies 1 to 10 take the numbers, so
    // path ends up as the one marked (10). Each reserved file stays on disk, and that is what
    // pushes the next call on to the next number.
    for (int copy = 0; copy <= 10; ++copy) {
      auto reserved = reserve_download_file(directory, name);
      ASSERT_TRUE(reserved) << reserved.error();
      path = *reserved;
    }
    EXPECT_TRUE(path.ends_with(" (10)" + c.extension)) << path;
    // O_EXCL makes the open fail if the file is already there, so success means that a new file
    // was made under this name and that the file system accepted its length.
    const base::UniqueFd partial(::open(partial_download_path(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    EXPECT_TRUE(partial) << partial_download_path(path) << ": " << base::os_error_text(errno);
  }
}

// The last dot marks the extension: "archive.tar.gz" becomes "archive.tar (1).gz", and the dot
// that ends "bashrc." is an empty extension that stays last. Without a dot the number goes at the
// end.
TEST(Downloads, NumberedNamesGoBeforeTheExtension) {
  const struct {
    const char* name;
    unsigned number;
    const char* expected;
  } cases[] = {
      {"invoices.csv", 1, "invoices (1).csv"},
      {"invoices.csv", 12, "invoices (12).csv"},
      {"report", 2, "report (2)"},
      {"archive.tar.gz", 1, "archive.tar (1).gz"},
      {"bashrc.", 1, "bashrc (1)."},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.number), c.expected) << c.name;
}

// The configured folder counts only when it is an absolute path. Unset, empty and relative values
// fall back to Downloads under the home folder, so files do not land in whatever directory the
// program was started from.
TEST(Downloads, DirectoryIsTheConfiguredOneOrDownloadsInHome) {
  EXPECT_EQ(download_directory(std::string("/data/Dl"), "/home/ann"), "/data/Dl");
  EXPECT_EQ(download_directory(std::nullopt, "/home/ann"), "/home/ann/Downloads");
  EXPECT_EQ(download_directory(std::string(""), "/home/ann"), "/home/ann/Downloads");
  EXPECT_EQ(download_directory(std::string("relative"), "/home/ann"), "/home/ann/Downloads");
}

// Three calls with one name must give three files. Content is written to each as soon as it is
// reserved, so a later call that reused or truncated the first file would show in the check of
// "copy 0".
TEST(Downloads, ReservingNeverReusesAnExistingFile) {
  opener_test::TempDir temp;
  const auto directory = (temp.path() / "missing" / "Downloads").string();
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto path = reserve_download_file(directory, "invoices.csv");
    ASSERT_TRUE(path) << path.error();
    names.push_back(std::filesystem::path(*path).filename().string());
    // The stream opens the file that the reservation made and does not create it, so the mode
    // checked below is the one the reservation gave it.
    std::ofstream(*path) << "copy " << i;
  }
  // The reserved files are never executable, whatever the umask allows.
  for (const auto& name : names) {
    struct stat status {};
    ASSERT_EQ(::stat((std::filesystem::path(directory) / name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0111, 0u) << name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"invoices.csv", "invoices (1).csv", "invoices (2).csv"}));
  EXPECT_EQ(*opener_test::read_file(std::filesystem::path(directory) / "invoices.csv"), "copy 0");
  // The name is held by the file the reservation creates, before anything is written to it.
  auto held = reserve_download_file(directory, "report.pdf");
  auto next = reserve_download_file(directory, "report.pdf");
  ASSERT_TRUE(held && next);
  // Nothing was written to the held file, so it is still empty here. An empty file must count as
  // taken just like a full one, or two downloads running at once could share a path.
  EXPECT_NE(*held, *next);
  EXPECT_TRUE(std::filesystem::exists(*held));

  // A dangling symbolic link under the name is taken as existing, never followed.
  std::filesystem::create_symlink(temp.path() / "elsewhere", std::filesystem::path(directory) / "link.txt");
  // A check that follows links would call this name free, because the link's target is missing.
  // The name must count as taken all the same, hence "link (1).txt".
  auto path = reserve_download_file(directory, "link.txt");
  ASSERT_TRUE(path);
  EXPECT_EQ(std::filesystem::path(*path).filename(), "link (1).txt");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "elsewhere"));
}

// A regular file stands where a parent folder is needed, so creating the folder fails for any
// user. Permission bits would not do for this, because root is not held back by them.
TEST(Downloads, ReservingInAnUnwritableFolderFailsWithItsName) {
  opener_test::TempDir temp;
  const auto file = temp.path() / "a-file";
  std::ofstream(file) << "x";
  auto path = reserve_download_file((file / "Downloads").string(), "x.csv");
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().find("cannot create the download folder"), std::string::npos);
}


// One sign is enough and the others do not overrule it: "install.sh" declared as text/plain runs
// programs, and so does "report.pdf." declared as a PDF when its bytes begin as ELF. The negative
// rows guard the other side, such as "#include", which starts with # but is no script header.
TEST(Downloads, FilesThatRunProgramsAreKnownByNameTypeOrFirstBytes) {
  const struct {
    const char* name;
    const char* content_type;
    // The ELF row splits its literal after \x7F, because the E that follows is a hexadecimal digit
    // and would otherwise be read as part of the escape.
    std::string leading;
    bool runs;
  } cases[] = {
      {"invoices.csv", "text/csv", "number,amount\n", false},
      {"report.pdf", "application/pdf", "%PDF-1.7", false},
      {"archive.tar.gz", "application/gzip", "\x1F\x8B", false},
      {"photo.JPG", "", "\xFF\xD8\xFF", false},
      {"download", "application/octet-stream", "", false},
      {"notes.txt", "text/plain; charset=utf-8", "#include <x>", false},
      // By the name's extension, in any case, whatever the server says the file is.
      {"erp.desktop", "text/plain", "", true},
      {"tool.jar", "application/octet-stream", "PK\x03\x04", true},
      {"install.sh", "text/plain", "echo", true},
      {"Client.AppImage", "", "", true},
      {"setup.EXE", "", "", true},
      {"run.py", "", "", true},
      {"pay.bat", "", "", true},
      {"package.deb", "", "", true},
      {"tool.sh..", "", "", true},
      // By the declared content type, with parameters and in any case.
      {"download", "application/x-desktop", "", true},
      {"download", "Application/X-ShellScript; charset=utf-8", "", true},
      {"download", " application/java-archive ", "", true},
      {"download", "application/x-sh;", "", true},  // parameters the type's reader refuses
      {"download", "text/x-python; charset", "", true},
      {"download", "application/x-sh\"", "", false},  // not a media type
      {"download", "application/x-sh extra", "", false},
      {"download", "application/vnd.appimage", "", true},
      {"download", "application/x-sharedlib", "", true},
      {"download", "application/x-msdownload", "", true},
      // By the first bytes, which the desktop's opener looks at when the name says nothing.
      {"report.pdf.", "application/pdf", std::string("\x7F" "ELF\x02\x01\x01", 7), true},
      {"data", "", "#!/bin/sh\nrm -rf ~\n", true},
      {"data", "", "MZ\x90\x00", true},
      {"data", "", "\xCA\xFE\xBA\xBE", true},
      {"data", "text/plain", "[Desktop Entry]\nExec=sh\n", true},
      {"data", "text/plain", "# a comment first\n[Desktop Entry]\nExec=sh\n", true},
      {"data", "text/plain", std::string(300, ' ') + "[Desktop Entry]", false},
      {"data", "text/plain", " #!/bin/sh", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runs_programs(c.name, c.content_type, c.leading), c.runs) << c.name << " " << c.content_type;
  }
}

TEST(Downloads, LeadingBytesAreTheFirstBytesOfTheFile) {
  opener_test::TempDir temp;
  const auto big = (temp.path() / "big").string();
  std::ofstream(big) << std::string(kLeadingBytes, 'a') << "tail";
  const auto small = (temp.path() / "small").string();
  std::ofstream(small) << "#!/bin/sh";
  EXPECT_EQ(leading_bytes(big), std::string(kLeadingBytes, 'a'));
  EXPECT_EQ(leading_bytes(small), "#!/bin/sh");
  EXPECT_EQ(leading_bytes((temp.path() / "missing").string()), "");
  EXPECT_EQ(leading_bytes(""), "");
}

// Clean-up goes by what is found at the path: the reserved file is removed only while it is still
// an empty regular file. The parts below cover an interrupted download, a file with content,
// symbolic links, and a path with nothing at it.
TEST(Downloads, AnUnfinishedDownloadLeavesNeitherItsReservedNorItsPartialFile) {
  opener_test::TempDir temp;
  const auto path = [&](const char* name) { return (temp.path() / name).string(); };
  // symlink_status looks at the entry itself, so a dangling link counts as present, where a check
  // that follows links would call it absent.
  const auto exists = [](const std::string& p) {
    return std::filesystem::symlink_status(p).type() != std::filesystem::file_type::not_found;
  };

  auto reserved = reserve_download_file(temp.path().string(), "stalled.csv");
  ASSERT_TRUE(reserved);
  std::ofstream(partial_download_path(*reserved)) << "half of it";
  remove_unfinished_download(*reserved);
  EXPECT_FALSE(exists(*reserved));
  EXPECT_FALSE(exists(partial_download_path(*reserved)));
  EXPECT_EQ(partial_download_path("/d/x.csv"), "/d/x.csv.wkdownload");

  // A file at the path that is no longer empty is not the reserved one: it stays.
  std::ofstream(path("full.csv")) << "someone's data";
  remove_unfinished_download(path("full.csv"));
  EXPECT_EQ(opener_test::read_file(path("full.csv")), "someone's data");

  // Symbolic links are neither followed nor removed.
  std::ofstream(path("target")) << "";
  // The target is empty on purpose: judged through the link it would pass for a reserved file, so
  // it is the link's own type that must stop the removal. The second link tests the same for the
  // partial file's name.
  std::filesystem::create_symlink(path("target"), path("linked.csv"));
  std::filesystem::create_symlink(path("target"), path("linked.csv.wkdownload"));
  remove_unfinished_download(path("linked.csv"));
  EXPECT_TRUE(exists(path("target")));
  EXPECT_TRUE(exists(path("linked.csv")));
  EXPECT_TRUE(exists(path("linked.csv.wkdownload")));

  // Nothing there: nothing happens.
  remove_unfinished_download(path("never.csv"));
}

// Covers finding a helper among the descendants of a process and learning of its end. The end is
// seen through a descriptor and not by looking up the PID again, since a PID can be given to a new
// process once the old one is reaped.
TEST(Downloads, HelperProcessesAreFoundByNameAndTheirEndIsSeen) {
  // Held in an optional so that the child can be ended at a chosen point below by destroying the
  // object. If an assertion leaves the test early, the same destructor runs.
  std::optional<opener_test::ChildProcess> sleeper;
  sleeper.emplace(std::vector<std::string>{"/bin/sleep", "30"});
  std::vector<pid_t> found;
  // /proc shows the child under its new executable once it has run exec.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop polls without sleeping. Its deadline turns a child that never shows up into a failed
  // assertion instead of a hang.
  while (found.size() != 1 && std::chrono::steady_clock::now() < deadline) {
    found = descendant_processes_named(::getpid(), "sleep");
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(descendant_processes_named(::getpid(), kNetworkProcessName).empty());

  const base::UniqueFd end = watch_process_end(found.front());
  ASSERT_TRUE(end);
  pollfd running{end.get(), POLLIN, 0};
  // A timeout of 0 asks without waiting, and a result of 0 means the process is still running.
  // Without this check a descriptor that was readable from the start would pass the test below.
  EXPECT_EQ(::poll(&running, 1, 0), 0);
  sleeper.reset();  // ended by its PID and reaped
  pollfd ended{end.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&ended, 1, 10000), 1);
  EXPECT_TRUE(descendant_processes_named(::getpid(), "sleep").empty());
}

// A process directory of our own making: each process with its parent and its executable.
void fake_process(const std::filesystem::path& proc, pid_t pid, pid_t parent, const char* executable) {
  std::filesystem::create_directories(proc / std::to_string(pid));
  // The command name in parentheses may hold ") " itself.
  std::ofstream(proc / std::to_string(pid) / "stat") << pid << " (a) b) S " << parent << " 1 1 0 -1\n";
  // The exe entry is a link whose target names the executable, as in /proc. Nothing here creates
  // that target, so the name has to come from the link's own text.
  std::filesystem::create_symlink(std::string("/usr/lib/") + executable, proc / std::to_string(pid) / "exe");
}

// A walk that follows children from 100 comes back to 100 through 102, so it has to notice a
// process it has already visited. The expected result is 101 and 103: 100 and 102 are on the cycle
// but have other names, and 104 has the right name but hangs under process 1.
TEST(Downloads, TheProcessWalkEndsWhenReusedPidsMakeTheParentsACycle) {
  opener_test::TempDir temp;
  const auto proc = temp.path() / "proc";
  // 100 → 101 → 102 → 100, as parents read one by one while pids are reused can say; 103 is
  // below 101 as well, and 104 is nobody's.
  fake_process(proc, 100, 102, "quendal");
  // The temporary string lives until the end of the full statement, so the pointer from c_str is
  // valid for the whole call.
  fake_process(proc, 101, 100, std::string(kNetworkProcessName).c_str());
  fake_process(proc, 102, 101, "bwrap");
  fake_process(proc, 103, 101, std::string(kNetworkProcessName).c_str());
  fake_process(proc, 104, 1, std::string(kNetworkProcessName).c_str());
  // A real /proc also holds entries whose names are not numbers; the walk must pass over them.
  std::filesystem::create_directories(proc / "self");
  // In a child with an alarm: a walk that does not end fails here instead of hanging the tier.
  EXPECT_EXIT(
      {
        ::alarm(10);
        auto found = descendant_processes_named(100, kNetworkProcessName, proc);
        std::sort(found.begin(), found.end());
        std::_Exit(found == std::vector<pid_t>{101, 103} ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // A directory that cannot be read gives nothing, and no exception.
  EXPECT_TRUE(descendant_processes_named(100, kNetworkProcessName, temp.path() / "missing").empty());
}

// --- The notice's machine, as a table of transitions ----------------------------------------

using State = DownloadNotice::State;
using Actions = std::vector<DownloadAction>;

// The folder part matters as well: when the file cannot be revealed, the machine asks to open
// /home/ann/Downloads, which it takes from this path.
const std::string kPath = "/home/ann/Downloads/invoices.csv";
const std::string kTool = "/home/ann/Downloads/tool.sh";
// The library's texts: they may reach standard error, never the notice.
const std::string kRaw = "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: raw";

const NoticeButton kOpen{NoticeChoice::Open, "Open"};
const NoticeButton kShow{NoticeChoice::ShowInFolder, "Show in folder"};

// Turns an action into one line of text, so that a failed comparison shows readable steps. The
// visitor picks its branch by the action's type at compile time; a type with no branch here prints
// as a question mark.
std::string describe(const DownloadAction& action) {
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, SaveTo>) return "SaveTo " + a.path;
        if constexpr (std::is_same_v<A, CancelDownload>) return "CancelDownload";
        if constexpr (std::is_same_v<A, RemoveUnfinished>) return "RemoveUnfinished " + a.path;
        if constexpr (std::is_same_v<A, ShowNotice>) {
          std::string text = "ShowNotice \"" + a.text + "\"" + (a.warning ? " warning" : "");
          for (const auto& b : a.buttons) text += " [" + b.label + "]";
          return text;
        }
        if constexpr (std::is_same_v<A, SetNoticeText>) return "SetNoticeText \"" + a.text + "\"";
        if constexpr (std::is_same_v<A, CloseNotice>) return "CloseNotice";
        if constexpr (std::is_same_v<A, RunStep>) return "RunStep " + std::to_string(int(a.step)) + " " + a.path;
        if constexpr (std::is_same_v<A, ReportLine>) return "ReportLine " + a.line;
        if constexpr (std::is_same_v<A, HideLater>) return "HideLater";
        return "?";
      },
      action);
}

std::string describe(const Actions& actions) {
  std::string text;
  for (const auto& action : actions) text += describe(action) + "; ";
  return text.empty() ? "nothing" : text;
}

// One event with the complete list of actions it must give, in order. An empty list means that the
// machine must do nothing in answer.
struct Step {
  DownloadEvent event;
  Actions expected;
};

// Each case is a script for one download. A failure gives its actions in a fixed order: the report
// line, then the cancel if the download has to be stopped, then the removal of the files if a path
// was reserved, and the notice last. Once a download has finished or failed, later engine reports
// give no actions, which keeps the echo of a cancel from being told as a second failure.
TEST(DownloadNoticeMachine, Transitions) {
  const DownloadFinished csv{"text/csv", "number,amount\n"};
  const struct {
    const char* what;
    std::vector<Step> steps;
    // The state after the last step. Closing the notice does not change it: the case that closes
    // the notice during a download still ends in Saving.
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
    DownloadNotice machine;
    int number = 0;
    for (const auto& step : c.steps) {
      // The returned actions are not carried out. Their results are fed back by the script itself,
      // as with StepEnded after RunStep, so failing openers and file managers can be tested
      // without a desktop.
      const auto actions = machine.on(step.event);
      EXPECT_EQ(describe(actions), describe(step.expected)) << c.what << ", step " << number;
      // Checks more than the text above: describe leaves out the choice behind each button, and
      // the comparison with == includes it.
      EXPECT_TRUE(actions == step.expected) << c.what << ", step " << number;
      // The library's own text never reaches what the user reads.
      for (const auto& action : actions) {
        // kRaw begins with GDBus, so finding that in a notice would mean that library text got
        // through. A ReportLine may hold it.
        if (const auto* notice = std::get_if<ShowNotice>(&action)) {
          EXPECT_EQ(notice->text.find("GDBus"), std::string::npos);
        }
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
TEST(Downloads, EachEngineErrorGivesItsFault) {
  // Codes without a fault of their own, here 402, 0 and -1, give Other, and so does an empty
  // optional. Other has its own wording in the notice, so the user is still told something when
  // the code is not known.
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
