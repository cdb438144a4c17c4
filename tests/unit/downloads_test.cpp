#include "shell/downloads.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "opener_test_support.hpp"

namespace quendal::shell {
namespace {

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
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
  const auto long_name = safe_download_name(std::string(300, 'a') + ".csv");
  EXPECT_LE(long_name.size(), 240u);
  // A cut never splits a UTF-8 sequence.
  const auto umlauts = safe_download_name(std::string(1, 'x') + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "ä";
    return s;
  }());
  EXPECT_EQ(umlauts.size() % 2, 1u);
}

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

TEST(Downloads, DirectoryIsTheConfiguredOneOrDownloadsInHome) {
  EXPECT_EQ(download_directory(std::string("/data/Dl"), "/home/ann"), "/data/Dl");
  EXPECT_EQ(download_directory(std::nullopt, "/home/ann"), "/home/ann/Downloads");
  EXPECT_EQ(download_directory(std::string(""), "/home/ann"), "/home/ann/Downloads");
  EXPECT_EQ(download_directory(std::string("relative"), "/home/ann"), "/home/ann/Downloads");
}

TEST(Downloads, ReservingNeverReusesAnExistingFile) {
  opener_test::TempDir temp;
  const auto directory = (temp.path() / "missing" / "Downloads").string();
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto path = reserve_download_file(directory, "invoices.csv");
    ASSERT_TRUE(path) << path.error();
    names.push_back(std::filesystem::path(*path).filename().string());
    std::ofstream(*path) << "copy " << i;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"invoices.csv", "invoices (1).csv", "invoices (2).csv"}));
  EXPECT_EQ(*opener_test::read_file(std::filesystem::path(directory) / "invoices.csv"), "copy 0");
  // The name is held by the file the reservation creates, before anything is written to it.
  auto held = reserve_download_file(directory, "report.pdf");
  auto next = reserve_download_file(directory, "report.pdf");
  ASSERT_TRUE(held && next);
  EXPECT_NE(*held, *next);
  EXPECT_TRUE(std::filesystem::exists(*held));

  // A dangling symbolic link under the name is taken as existing, never followed.
  std::filesystem::create_symlink(temp.path() / "elsewhere", std::filesystem::path(directory) / "link.txt");
  auto path = reserve_download_file(directory, "link.txt");
  ASSERT_TRUE(path);
  EXPECT_EQ(std::filesystem::path(*path).filename(), "link (1).txt");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "elsewhere"));
}

TEST(Downloads, ReservingInAnUnwritableFolderFailsWithItsName) {
  opener_test::TempDir temp;
  const auto file = temp.path() / "a-file";
  std::ofstream(file) << "x";
  auto path = reserve_download_file((file / "Downloads").string(), "x.csv");
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().find("cannot create the download folder"), std::string::npos);
}

}  // namespace
}  // namespace quendal::shell
