#include "shell/private_data.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "opener_test_support.hpp"

namespace quendal::shell {
namespace {

const std::string kSession = "#HttpOnly_127.0.0.1\tFALSE\t/\tTRUE\t1800415330\terp_session\tabc\tLax\n";
const std::string kPlain = "127.0.0.1\tFALSE\t/\tTRUE\t1800415330\terp_preference\tcompact\n";
const std::string kOld = "example.org\tTRUE\t/\tFALSE\t1800415330\tid\t1\n";  // no SameSite field

TEST(CookieRepair, CompleteLinesSurviveAndBrokenOnesGo) {
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"intact file", kSession + kPlain + kOld, kSession + kPlain + kOld},
      {"empty file", "", ""},
      {"comments and blank lines stay", "# Netscape HTTP Cookie File\n\n" + kSession,
       "# Netscape HTTP Cookie File\n\n" + kSession},
      {"last line cut inside a field", kSession + "127.0.0.1\tFALSE\t/\tTRUE\t18004", kSession},
      {"last line cut after a tab", kSession + "127.0.0.1\tFALSE\t/\t", kSession},
      {"only the newline lost", kSession + kPlain.substr(0, kPlain.size() - 1), kSession + kPlain},
      {"a cookie appended onto a cut line", kSession + "127.0.0.1\tFALSE\t/\tTR" + kPlain, kSession},
      {"garbage between good lines", kSession + "\x01\x02garbage\n" + "a\tb\n" + kPlain, kSession + kPlain},
      {"non-numeric expiry", "h\tFALSE\t/\tTRUE\tsoon\tn\tv\n" + kPlain, kPlain},
      {"nine fields", "h\tFALSE\t/\tTRUE\t1\tn\tv\tLax\tx\n" + kPlain, kPlain},
      {"carriage returns", "h\tFALSE\t/\tTRUE\t1\tn\tv\r\n", "h\tFALSE\t/\tTRUE\t1\tn\tv\n"},
      {"cut HttpOnly marker", kSession + "#HttpOn", kSession},
  };
  for (const auto& c : cases) EXPECT_EQ(repair_cookie_text(c.text), c.expected) << c.name;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PrivateData, NewDirectoryAndCookieFileAreTheUsersAlone) {
  opener_test::TempDir temp;
  const auto directory = temp.path() / "share" / "com.quendal.erp";
  ::chmod(temp.path().c_str(), 0755);
  ASSERT_TRUE(make_private_directory(directory.string()));
  ASSERT_TRUE(prepare_cookie_file(directory.string()));
  EXPECT_EQ(mode_of(directory), 0700u);
  EXPECT_EQ(mode_of(temp.path() / "share"), 0700u);
  EXPECT_EQ(mode_of(temp.path()), 0755u);  // existing parents keep their mode
  EXPECT_EQ(mode_of(directory / "cookies"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(directory / "cookies"), 0u);
  EXPECT_EQ(cookie_file_path(directory.string()), (directory / "cookies").string());  // the file the engine is given
  EXPECT_TRUE(make_private_directory(directory.string()));  // again: nothing to do
}

TEST(PrivateData, ExistingCookieFileIsTightenedAndRepairedOtherFilesStay) {
  opener_test::TempDir temp;
  const auto directory = temp.path();
  std::ofstream(directory / "cookies") << kSession << "127.0.0.1\tFALSE\t/\tTRUE\t18";
  std::ofstream(directory / "other") << "x";
  ::chmod((directory / "cookies").c_str(), 0644);
  ::chmod((directory / "other").c_str(), 0644);
  ASSERT_TRUE(prepare_cookie_file(directory.string()));
  EXPECT_EQ(mode_of(directory / "cookies"), 0600u);
  EXPECT_EQ(mode_of(directory / "other"), 0644u);
  EXPECT_EQ(*opener_test::read_file(directory / "cookies"), kSession);
  EXPECT_FALSE(std::filesystem::exists(directory / "cookies.repair"));

  // Already private and intact: left exactly as it is.
  ::chmod((directory / "cookies").c_str(), 0400);
  ASSERT_TRUE(prepare_cookie_file(directory.string()));
  EXPECT_EQ(mode_of(directory / "cookies"), 0400u);
}

TEST(PrivateData, UncreatableDirectoryFailsWithItsName) {
  opener_test::TempDir temp;
  std::ofstream(temp.path() / "file") << "x";
  const auto made = make_private_directory((temp.path() / "file" / "data").string());
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().find("could not create the data directory"), std::string::npos);
}

}  // namespace
}  // namespace quendal::shell
