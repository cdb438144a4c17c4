/*
 * Exercises the code that keeps the data directory and its cookies file private to the user and
 * the cookie text well formed. The CookieRepair tests work on strings alone, while the PrivateData
 * tests build a temporary directory, set modes with chmod and read modes and text back from the
 * real file system. Two tests watch the syncing from different sides: one passes recording_sync in
 * and can make it fail, the other catches the default sync through the fsync defined here. Both
 * record through a global pointer that the test sets just before the call and clears right after
 * it.
 */
#include "shell/private_data.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "opener_test_support.hpp"

// Every fsync of this test program passes through here on its way to the C library's, so that a
// test can see what the program's own sync made durable: each call's file and its text then.
namespace quendal::shell {
// One recorded call. The path is what the descriptor's link named at the time of the call, so a
// file renamed later is still listed under its earlier name.
struct SyncedFile {
  std::string path;
  // Also empty when the file could not be read, since the recorder falls back to an empty string.
  std::string text;
};
// The vector lives in the test's own stack frame, so this has to be null again before that frame
// ends. While it is null, fsync just forwards.
std::vector<SyncedFile>* g_fsyncs = nullptr;  // recorded while set
}  // namespace quendal::shell

// A definition in the executable is found before the C library's, so the program's own calls land
// here. The file is noted before the call is forwarded, so the record exists even when the real
// sync fails, and the caller still gets the C library's result.
extern "C" int fsync(int fd) {
  // RTLD_NEXT searches the objects loaded after this one; a plain call to fsync here would recurse
  // into itself. The static local keeps the pointer after the first lookup.
  static const auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  if (auto* fsyncs = quendal::shell::g_fsyncs) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // With an error code to fill, a failed read_symlink gives an empty path instead of throwing
    // out of a C function.
    std::error_code error;
    fsyncs->push_back({std::filesystem::read_symlink(link, error).string(),
                       opener_test::read_file(link).value_or("")});
  }
  return next(fd);
}

namespace quendal::shell {
namespace {

using namespace std::string_literals;

// Eight fields between tabs: domain, subdomain flag, path, secure flag, expiry, name, value and
// SameSite. The #HttpOnly_ prefix makes this a cookie although the line starts like a comment.
const std::string kSession = "#HttpOnly_127.0.0.1\tFALSE\t/\tTRUE\t1800415330\terp_session\tabc\tLax\n";
const std::string kPlain = "127.0.0.1\tFALSE\t/\tTRUE\t1800415330\terp_preference\tcompact\n";
const std::string kOld = "example.org\tTRUE\t/\tFALSE\t1800415330\tid\t1\n";  // no SameSite field
// What the engine's store writes for "Set-Cookie: =abc" and "Set-Cookie: abc2": the empty name.
const std::string kNameless = "127.0.0.1\tFALSE\t/\tTRUE\t1800415330\t\tabc\tNone\n";
// Two tabs in a row hold the empty name, so the line still has its eight fields and must not be
// taken for a broken one.
const std::string kNamelessHttpOnly = "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t1800415330\t\tabc2\tLax\n";

TEST(CookieRepair, CompleteLinesSurviveAndBrokenOnesGo) {
  const struct {
    const char* name;
    // Some rows hold NUL bytes. Their literals carry the s suffix, without which the string would
    // end at the first NUL.
    std::string text;
    // Carriage returns come out as newlines: "v\r\r\n" is v ended by a lone return and then an
    // empty line ended by "\r\n", which gives "v\n\n".
    std::string expected;
  } cases[] = {
      {"intact file", kSession + kPlain + kOld, kSession + kPlain + kOld},
      {"empty file", "", ""},
      {"comments and blank lines stay", "# Netscape HTTP Cookie File\n\n" + kSession,
       "# Netscape HTTP Cookie File\n\n" + kSession},
      {"cookies with the empty name", kNameless + kNamelessHttpOnly + kPlain, kNameless + kNamelessHttpOnly + kPlain},
      {"a nameless cookie as the last line, its newline lost", kPlain + kNameless.substr(0, kNameless.size() - 1),
       kPlain + kNameless},
      {"last line cut inside a field", kSession + "127.0.0.1\tFALSE\t/\tTRUE\t18004", kSession},
      {"last line cut after a tab", kSession + "127.0.0.1\tFALSE\t/\t", kSession},
      {"only the newline lost", kSession + kPlain.substr(0, kPlain.size() - 1), kSession + kPlain},
      {"a cookie appended onto a cut line", kSession + "127.0.0.1\tFALSE\t/\tTR" + kPlain, kSession},
      {"garbage between good lines", kSession + "\x01\x02garbage\n" + "a\tb\n" + kPlain, kSession + kPlain},
      {"non-numeric expiry", "h\tFALSE\t/\tTRUE\tsoon\tn\tv\n" + kPlain, kPlain},
      {"empty domain", "\tFALSE\t/\tTRUE\t1\tn\tv\n" + kPlain, kPlain},
      {"nine fields", "h\tFALSE\t/\tTRUE\t1\tn\tv\tLax\tx\n" + kPlain, kPlain},
      {"carriage returns", "h\tFALSE\t/\tTRUE\t1\tn\tv\r\n", "h\tFALSE\t/\tTRUE\t1\tn\tv\n"},
      {"a lone carriage return ends a line", "h\tFALSE\t/\tTRUE\t1\tn\tv\r" + kPlain,
       "h\tFALSE\t/\tTRUE\t1\tn\tv\n" + kPlain},
      {"a comment ended by two carriage returns", "#\r\r\n", "#\n\n"},
      {"a value ending in two carriage returns", "h\tFALSE\t/\tTRUE\t1\tn\tv\r\r\n" + kPlain,
       "h\tFALSE\t/\tTRUE\t1\tn\tv\n\n" + kPlain},
      {"cut HttpOnly marker", kSession + "#HttpOn", kSession},
      {"a NUL in a value", kSession + "h\tFALSE\t/\tTRUE\t1\tn\tv\0w\n"s + kPlain, kSession + kPlain},
      {"a NUL in a comment", "#\0\n"s + kPlain, kPlain},
      {"a NUL alone on a line", kPlain + "\0\n"s + kOld, kPlain + kOld},
      {"a NUL in the last line", kPlain + "h\tFALSE\t/\tTRUE\t1\tn\tv\0"s, kPlain},
  };
  for (const auto& c : cases) {
    const auto repaired = repair_cookie_text(c.text);
    EXPECT_EQ(repaired, c.expected) << c.name;
    // What a repair produces must itself count as intact, or an already repaired file would be
    // changed again the next time.
    EXPECT_EQ(repair_cookie_text(repaired), repaired) << c.name << ": a second repair changed the text";
  }
}

TEST(CookieRepair, KeepsEveryLineShapeTheEnginesStoreWrites) {
  const struct {
    std::string line;
    // Whether a line end followed. A complete cookie is kept without one, but a comment or an
    // empty line is not, so a last line cut down to "#HttpOn" does not pass as a comment.
    bool terminated;
    bool kept;
  } cases[] = {
      {"127.0.0.1\tFALSE\t/\tTRUE\t1800415330\terp_session\tabc\tLax", true, true},
      {"127.0.0.1\tFALSE\t/\tTRUE\t1800415330\terp_session\tabc\tLax", false, true},
      {"#HttpOnly_.example.org\tTRUE\t/a\tFALSE\t0\tn\t\tStrict", true, true},
      {"127.0.0.1\tFALSE\t/\tTRUE\t1800415330\t\tabc\tNone", true, true},
      {"127.0.0.1\tFALSE\t/\tTRUE\t1800415330\t\t\tNone", true, true},
      {"", true, true},
      {"", false, false},
      {"# a comment", true, true},
      {"# a comment", false, false},
      {"#HttpOnly_", true, false},
      {"127.0.0.1\tFALSE\t/\tTRUE\t\tn\tv", true, false},
      {"127.0.0.1\tFALSE\t/\tTRUE\t-1\tn\tv", true, false},
      {"127.0.0.1\tFALSE\t/\tTRUE\t1\tn\tv\0"s, true, false},
      {"#\0"s, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keeps_cookie_line(c.line, c.terminated), c.kept) << c.line << (c.terminated ? " (terminated)" : "");
  }
}

// Follows symbolic links, as stat does, and keeps the permission bits without the file type. If
// stat fails, the test is marked as failed and the zeroed struct gives mode 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The mask can be read only by setting it, so a passing value goes in and the old one is put back
// at once. It belongs to the whole process, so a file created by another thread in between would
// get 022.
mode_t process_umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Neither share nor the data directory exists at first, so a single call has to create both, each
// with its own mode.
TEST(PrivateData, NewDirectoryAndCookieFileAreTheUsersAlone) {
  opener_test::TempDir temp;
  const auto directory = temp.path() / "share" / "com.quendal.erp";
  ::chmod(temp.path().c_str(), 0755);
  ASSERT_TRUE(make_private_directory(directory.string()));
  ASSERT_TRUE(prepare_cookie_file(directory.string()));
  EXPECT_EQ(mode_of(directory), 0700u);
  // A missing parent is an ordinary directory, shared with other programs' data.
  EXPECT_EQ(mode_of(temp.path() / "share"), 0777u & ~process_umask());
  EXPECT_EQ(mode_of(temp.path()), 0755u);  // existing parents keep their mode
  EXPECT_EQ(mode_of(directory / "cookies"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(directory / "cookies"), 0u);
  EXPECT_EQ(cookie_file_path(directory.string()), (directory / "cookies").string());  // the file the engine is given
  EXPECT_TRUE(make_private_directory(directory.string()));  // again: nothing to do
}

// Of the four old modes, 0500 lacks a bit the owner needs: clearing the bits of group and others
// would leave it at 0500, so the mode has to be set to 0700 outright.
TEST(PrivateData, AnExistingDataDirectoryIsMadePrivateItsParentsAreNot) {
  for (const bool with_cookies : {false, true}) {
    for (const mode_t old_mode : {0755, 0777, 0750, 0500}) {
      opener_test::TempDir temp;
      const auto parent = temp.path() / "share";
      const auto directory = parent / "com.quendal.erp";
      std::filesystem::create_directories(directory);
      // Written before the chmod below, because a directory of mode 0500 takes no new files from
      // an ordinary user.
      if (with_cookies) std::ofstream(directory / "cookies") << kSession;
      ::chmod(parent.c_str(), 0755);
      ::chmod(directory.c_str(), old_mode);
      // The message shows the mode in decimal: 0755 appears as 493.
      ASSERT_TRUE(make_private_directory(directory.string())) << old_mode;
      EXPECT_EQ(mode_of(directory), 0700u) << old_mode << (with_cookies ? " with cookies" : "");
      EXPECT_EQ(mode_of(parent), 0755u);
      if (with_cookies) {
        EXPECT_EQ(*opener_test::read_file(directory / "cookies"), kSession);
      }
    }
  }
}

TEST(PrivateData, ALinkedDataDirectoryMakesItsTargetPrivate) {
  opener_test::TempDir temp;
  std::filesystem::create_directory(temp.path() / "elsewhere");
  ::chmod((temp.path() / "elsewhere").c_str(), 0755);
  std::filesystem::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "com.quendal.erp");
  ASSERT_TRUE(make_private_directory((temp.path() / "com.quendal.erp").string()));
  EXPECT_EQ(mode_of(temp.path() / "elsewhere"), 0700u);
}

TEST(PrivateData, UncreatableOrNonDirectoryDataDirectoryFailsWithItsName) {
  opener_test::TempDir temp;
  std::ofstream(temp.path() / "file") << "x";
  const auto under_file = (temp.path() / "file" / "data").string();
  const auto made = make_private_directory(under_file);
  ASSERT_FALSE(made);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  // The system's reason after the colon is left open.
  EXPECT_EQ(made.error().rfind("could not create the data directory " + under_file + ": ", 0), 0u) << made.error();

  const auto file = (temp.path() / "file").string();
  const auto not_directory = make_private_directory(file);
  ASSERT_FALSE(not_directory);
  EXPECT_EQ(not_directory.error(), "the data directory " + file + " is not a directory");
  // 0666 less the mask is what the stream gave the new file, for example 0644 under a mask of 022.
  EXPECT_EQ(mode_of(file), 0666u & ~process_umask());  // and it is left as it was
}

TEST(PrivateData, ExistingCookieFileIsTightenedAndRepairedOtherFilesStay) {
  opener_test::TempDir temp;
  const auto directory = temp.path();
  // The last line stops inside its expiry, with five fields, so the repair drops it and keeps the
  // two complete cookies before it.
  std::ofstream(directory / "cookies") << kSession << kNameless << "127.0.0.1\tFALSE\t/\tTRUE\t18";
  std::ofstream(directory / "other") << "x";
  ::chmod((directory / "cookies").c_str(), 0644);
  ::chmod((directory / "other").c_str(), 0644);
  ASSERT_TRUE(prepare_cookie_file(directory.string()));
  EXPECT_EQ(mode_of(directory / "cookies"), 0600u);
  EXPECT_EQ(mode_of(directory / "other"), 0644u);
  EXPECT_EQ(*opener_test::read_file(directory / "cookies"), kSession + kNameless);
  EXPECT_FALSE(std::filesystem::exists(directory / "cookies.repair"));

  // Already private and intact: left exactly as it is.
  ::chmod((directory / "cookies").c_str(), 0400);
  ASSERT_TRUE(prepare_cookie_file(directory.string()));
  // 0400 gives group and others nothing, so it already counts as private. Forcing 0600, or
  // replacing a file that needs no repair, would show here.
  EXPECT_EQ(mode_of(directory / "cookies"), 0400u);
}

// The link's target is both broken and readable by others, so a repair or a chmod that went
// through the link would be noticed. Leaving such a file alone still counts as success.
TEST(PrivateData, ACookieFileThatIsNotARegularFileIsLeftAlone) {
  opener_test::TempDir temp;
  const auto directory = temp.path() / "data";
  std::filesystem::create_directory(directory);
  const auto target = temp.path() / "target";
  const std::string broken = kSession + "127.0.0.1\tFALSE\t/\tTR";
  std::ofstream(target) << broken;
  ::chmod(target.c_str(), 0644);
  std::filesystem::create_symlink(target, directory / "cookies");
  ASSERT_TRUE(prepare_cookie_file(directory.string()));
  EXPECT_EQ(*opener_test::read_file(target), broken);
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_TRUE(std::filesystem::is_symlink(directory / "cookies"));

  // A FIFO would block an ordinary open for reading until a writer came.
  std::filesystem::remove(directory / "cookies");
  // The mask cuts down the mode given to mkfifo, so the chmod after it sets the 0644 that the last
  // check expects.
  ASSERT_EQ(::mkfifo((directory / "cookies").c_str(), 0644), 0);
  ::chmod((directory / "cookies").c_str(), 0644);
  ASSERT_TRUE(prepare_cookie_file(directory.string()));
  EXPECT_EQ(mode_of(directory / "cookies"), 0644u);
}

// The sync seam: what each call saw, and whether it fails.
struct SyncRecord {
  std::string synced_text;  // what the descriptor of the first call held
  std::filesystem::path cookies;
  std::string cookies_then;  // the cookie file at that moment
  // Later syncs are counted too, but only the first one fills in the texts above.
  int calls = 0;
  bool fail = false;
};
// recording_sync gets nothing but a descriptor, so it finds its record here. It does not check for
// null and may run only while a test has set this.
SyncRecord* g_sync = nullptr;

// Keeps fsync's contract: 0 on success, -1 with errno set on failure. The snapshots are taken
// before either outcome, so they show the files as they stood when the sync was asked for.
int recording_sync(int fd) {
  if (g_sync->calls++ == 0) {
    // The descriptor is open for writing only; its file is read afresh through /proc.
    g_sync->synced_text = opener_test::read_file("/proc/self/fd/" + std::to_string(fd)).value_or("");
    g_sync->cookies_then = opener_test::read_file(g_sync->cookies).value_or("");
  }
  if (g_sync->fail) {
    errno = EIO;
    return -1;
  }
  // This reaches the fsync defined at the top, which merely forwards while g_fsyncs is null.
  return ::fsync(fd);
}

TEST(PrivateData, TheRepairIsDurableBeforeItReplacesTheFile) {
  const std::string broken = kSession + "127.0.0.1\tFALSE\t/\tTR";
  for (const bool fail : {false, true}) {
    opener_test::TempDir temp;
    const auto cookies = temp.path() / "cookies";
    std::ofstream(cookies) << broken;
    SyncRecord record;
    record.fail = fail;
    record.cookies = cookies;
    g_sync = &record;
    const auto prepared = prepare_cookie_file(temp.path().string(), recording_sync);
    // Cleared before the first ASSERT, which returns from the test on failure and would leave the
    // pointer aimed at a dead record.
    g_sync = nullptr;
    // More than one sync is fine on success; with none, the texts compared below would just be
    // empty.
    ASSERT_GE(record.calls, 1);
    EXPECT_EQ(record.synced_text, kSession) << "the first sync is of the repaired text";
    EXPECT_EQ(record.cookies_then, broken) << "the file was replaced before its sync";
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "cookies.repair"));
    if (fail) {
      ASSERT_FALSE(prepared);
      EXPECT_NE(prepared.error().find("could not write " + (temp.path() / "cookies.repair").string()),
                std::string::npos)
          << prepared.error();
      EXPECT_EQ(record.calls, 1);
      // A failed sync must leave the old file in place, since its complete lines can still be
      // repaired on a later run.
      EXPECT_EQ(*opener_test::read_file(cookies), broken) << "renamed without a successful sync";
    } else {
      ASSERT_TRUE(prepared) << prepared.error();
      EXPECT_EQ(*opener_test::read_file(cookies), kSession);
      EXPECT_EQ(mode_of(cookies), 0600u);
    }
  }
}

// The sync the program itself uses, not a stand-in: the repaired text is made durable in its
// own file before that file replaces the cookie file.
TEST(PrivateData, TheProgramsOwnSyncRunsOnTheRepair) {
  opener_test::TempDir temp;
  const auto cookies = temp.path() / "cookies";
  std::ofstream(cookies) << kSession + "127.0.0.1\tFALSE\t/\tTR";
  std::vector<SyncedFile> fsyncs;
  g_fsyncs = &fsyncs;
  // No sync function is passed, so the default one runs and is caught by the fsync above.
  const auto prepared = prepare_cookie_file(temp.path().string());
  g_fsyncs = nullptr;
  ASSERT_TRUE(prepared) << prepared.error();
  // Looked up by path because other files may be synced as well. The repair was recorded before
  // its rename, so it still bears the name cookies.repair.
  const auto repair = std::find_if(fsyncs.begin(), fsyncs.end(), [&](const SyncedFile& synced) {
    return synced.path == (temp.path() / "cookies.repair").string();
  });
  ASSERT_NE(repair, fsyncs.end()) << fsyncs.size() << " files synced, the repair not among them";
  EXPECT_EQ(repair->text, kSession);
  EXPECT_EQ(*opener_test::read_file(cookies), kSession);
}

}  // namespace
}  // namespace quendal::shell
