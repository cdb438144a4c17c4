#include "shell/download_names.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/os.hpp"
#include "base/text.hpp"
#include "opener_test_support.hpp"

namespace quendal::shell {
namespace {

TEST(DownloadNames, SafeNameHasNoPathPartsNoLeadingDotsAndNoControlCharacters) {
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
  EXPECT_LE(long_name.size(), 237u);
  // A cut never splits a UTF-8 sequence.
  const auto umlauts = safe_download_name(std::string(1, 'x') + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "ä";
    return s;
  }());
  EXPECT_EQ(umlauts.size() % 2, 1u);
}

bool is_utf8(const std::string& text) { return base::utf8_lossy(text) == text; }

TEST(DownloadNames, ALongNameIsCutBeforeItsExtensionAndStaysText) {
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
    EXPECT_GE(name.size(), 236u) << c.suggested;
    EXPECT_TRUE(name.ends_with(c.ending)) << name;
    EXPECT_TRUE(is_utf8(name)) << name;
  }
  EXPECT_EQ(safe_download_name(std::string(300, 'a') + ".pdf"), std::string(233, 'a') + ".pdf");
}

// The longest name a download has is the partial file of its last numbered copy: a cut name
// leaves room for " (9999)" and ".wkdownload" in the 255 bytes of a file name.
TEST(DownloadNames, EveryCopyOfALongNameHasAPartialFileThatFits) {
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
  const auto directory = (temp.path() / "Downloads").string();
  for (const auto& c : cases) {
    const auto name = safe_download_name(c.suggested);
    for (const unsigned number : {10u, 9999u}) {
      const auto partial = partial_download_path(numbered_name(name, number));
      EXPECT_LE(partial.size(), 255u) << partial;
      EXPECT_TRUE(partial.ends_with(" (" + std::to_string(number) + ")" + c.extension + ".wkdownload")) << partial;
    }
    // The tenth copy on a real file system: the engine's partial file can be made beside it.
    std::string path;
    for (int copy = 0; copy <= 10; ++copy) {
      auto reserved = reserve_download_file(directory, name);
      ASSERT_TRUE(reserved) << reserved.error();
      path = *reserved;
    }
    EXPECT_TRUE(path.ends_with(" (10)" + c.extension)) << path;
    const base::UniqueFd partial(::open(partial_download_path(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    EXPECT_TRUE(partial) << partial_download_path(path) << ": " << base::os_error_text(errno);
  }
}

TEST(DownloadNames, NumberedNamesGoBeforeTheExtension) {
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

TEST(DownloadNames, DirectoryIsTheConfiguredOneOrDownloadsInHome) {
  EXPECT_EQ(download_directory(std::string("/data/Dl"), "/home/ann"), "/data/Dl");
  EXPECT_EQ(download_directory(std::nullopt, "/home/ann"), "/home/ann/Downloads");
  EXPECT_EQ(download_directory(std::string(""), "/home/ann"), "/home/ann/Downloads");
  EXPECT_EQ(download_directory(std::string("relative"), "/home/ann"), "/home/ann/Downloads");
}

TEST(DownloadNames, ReservingNeverReusesAnExistingFile) {
  opener_test::TempDir temp;
  const auto directory = (temp.path() / "missing" / "Downloads").string();
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto path = reserve_download_file(directory, "invoices.csv");
    ASSERT_TRUE(path) << path.error();
    names.push_back(std::filesystem::path(*path).filename().string());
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
  EXPECT_NE(*held, *next);
  EXPECT_TRUE(std::filesystem::exists(*held));

  // A dangling symbolic link under the name is taken as existing, never followed.
  std::filesystem::create_symlink(temp.path() / "elsewhere", std::filesystem::path(directory) / "link.txt");
  auto path = reserve_download_file(directory, "link.txt");
  ASSERT_TRUE(path);
  EXPECT_EQ(std::filesystem::path(*path).filename(), "link (1).txt");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "elsewhere"));
}

TEST(DownloadNames, ReservingInAnUnwritableFolderFailsWithItsName) {
  opener_test::TempDir temp;
  const auto file = temp.path() / "a-file";
  std::ofstream(file) << "x";
  auto path = reserve_download_file((file / "Downloads").string(), "x.csv");
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().find("cannot create the download folder"), std::string::npos);
}

TEST(DownloadNames, AnUnfinishedDownloadLeavesNeitherItsReservedNorItsPartialFile) {
  opener_test::TempDir temp;
  const auto path = [&](const char* name) { return (temp.path() / name).string(); };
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
  std::filesystem::create_symlink(path("target"), path("linked.csv"));
  std::filesystem::create_symlink(path("target"), path("linked.csv.wkdownload"));
  remove_unfinished_download(path("linked.csv"));
  EXPECT_TRUE(exists(path("target")));
  EXPECT_TRUE(exists(path("linked.csv")));
  EXPECT_TRUE(exists(path("linked.csv.wkdownload")));

  // Nothing there: nothing happens.
  remove_unfinished_download(path("never.csv"));
}

}  // namespace
}  // namespace quendal::shell
