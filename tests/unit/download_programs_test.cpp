/*
 * Checks how a downloaded file is recognised as one that can run programs. One test passes names,
 * declared content types and first bytes to the classifier as a table and compares its verdicts.
 * The other writes real files and checks the helper that reads those first bytes, including its
 * answers for a missing file and an empty path. The tests share no state, so their order does not
 * matter.
 */
#include "shell/download_programs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "opener_test_support.hpp"

namespace quendal::shell {
namespace {

TEST(DownloadPrograms, FilesThatRunProgramsAreKnownByNameTypeOrFirstBytes) {
  const struct {
    const char* name;
    const char* content_type;
    // A plain literal converts up to its first NUL, so the MZ row passes three bytes and not four.
    // A row that needs a NUL inside must give the length itself.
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

TEST(DownloadPrograms, LeadingBytesAreTheFirstBytesOfTheFile) {
  opener_test::TempDir temp;
  const auto big = (temp.path() / "big").string();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read below. The file is four bytes longer than kLeadingBytes, so a reader
  // that ignored the limit would return the tail too.
  std::ofstream(big) << std::string(kLeadingBytes, 'a') << "tail";
  const auto small = (temp.path() / "small").string();
  std::ofstream(small) << "#!/bin/sh";
  EXPECT_EQ(leading_bytes(big), std::string(kLeadingBytes, 'a'));
  EXPECT_EQ(leading_bytes(small), "#!/bin/sh");
  // Both cases give empty bytes and not an error, so a verdict made with them rests on the name
  // and the content type.
  EXPECT_EQ(leading_bytes((temp.path() / "missing").string()), "");
  EXPECT_EQ(leading_bytes(""), "");
}

}  // namespace
}  // namespace quendal::shell
