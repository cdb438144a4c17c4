#include "shell/downloads_in_flight.hpp"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "opener_test_support.hpp"
#include "shell/download_names.hpp"

namespace quendal::shell {
namespace {

bool present(const std::filesystem::path& path) {
  return std::filesystem::symlink_status(path).type() != std::filesystem::file_type::not_found;
}

ReservedFile identity_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return ReservedFile{status.st_dev, status.st_ino, path.string()};
}

// The record's entries, by path.
std::vector<ReservedFile> record_at(const std::filesystem::path& path) {
  auto files = decode_reserved_files(opener_test::read_file(path).value_or(""));
  std::sort(files.begin(), files.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
  return files;
}

TEST(DownloadsInFlight, TheEndOfAWatchedNetworkProcessFailsEveryDownloadInFlight) {
  const int a = 0, b = 0, c = 0;
  DownloadsInFlight downloads;
  EXPECT_TRUE(downloads.wants_network_processes());
  EXPECT_TRUE(downloads.started(&a));
  EXPECT_FALSE(downloads.started(&a));
  EXPECT_TRUE(downloads.started(&b));
  EXPECT_TRUE(downloads.started(&c));
  downloads.ended(&c);  // finished by itself before the crash
  downloads.watching(41);
  EXPECT_FALSE(downloads.wants_network_processes());

  // A process that is not watched (another context's, or one already told) fails nothing.
  EXPECT_TRUE(downloads.network_process_ended(7).empty());
  auto failed = downloads.network_process_ended(41);
  std::sort(failed.begin(), failed.end());
  auto expected = std::vector<DownloadsInFlight::Id>{&a, &b};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(failed, expected);
  EXPECT_TRUE(downloads.wants_network_processes());  // the next download's process is looked for
  EXPECT_TRUE(downloads.network_process_ended(41).empty());
  // They stay in flight until the glue has ended them (their files gone).
  EXPECT_EQ(downloads.size(), 2u);
  downloads.ended(&a);
  downloads.ended(&b);
  downloads.ended(&b);
  EXPECT_EQ(downloads.size(), 0u);
}

TEST(DownloadsInFlight, TheRecordNamesTheReservationsInFlightAndNothingElse) {
  opener_test::TempDir temp;
  const auto record_path = temp.path() / std::string(kDownloadRecordName);
  const auto first = reserve_download_file(temp.path().string(), "a.csv");
  const auto second = reserve_download_file(temp.path().string(), "b.csv");
  ASSERT_TRUE(first && second);
  const int a = 0, b = 0, unreserved = 0;
  {
    auto record = DownloadRecord::take(record_path.string());
    ASSERT_TRUE(record);
    struct stat status {};
    ASSERT_EQ(::stat(record_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    DownloadsInFlight downloads(std::move(record));
    downloads.started(&a);
    downloads.started(&b);
    downloads.started(&unreserved);
    downloads.reserved(&a, *first);
    downloads.reserved(&b, *second);
    EXPECT_EQ(record_at(record_path), (std::vector{identity_of(*first), identity_of(*second)}));
    // While this run holds it, another cannot take it (nor clean what it names).
    EXPECT_FALSE(DownloadRecord::take(record_path.string()));
    downloads.ended(&a);
    downloads.ended(&unreserved);
    EXPECT_EQ(record_at(record_path), (std::vector{identity_of(*second)}));
  }
  // The run ended with b in flight: the next one removes b's files, and starts empty.
  std::ofstream(partial_download_path(*second)) << "half";
  ASSERT_TRUE(DownloadRecord::take(record_path.string()));
  EXPECT_FALSE(present(*second));
  EXPECT_FALSE(present(partial_download_path(*second)));
  EXPECT_TRUE(present(*first));
  EXPECT_TRUE(record_at(record_path).empty());
}

TEST(DownloadsInFlight, AtStartOnlyWhatIsProvablyAnInterruptedDownloadOfOursIsRemoved) {
  opener_test::TempDir temp;
  const auto path = [&](const char* name) { return temp.path() / name; };
  const auto partial = [&](const char* name) { return std::filesystem::path(partial_download_path(path(name).string())); };
  const auto make = [&](const char* name, const char* content) { std::ofstream(path(name)) << content; };

  // Ours, interrupted: the empty file as it was reserved, and the engine's partial file.
  make("interrupted.csv", "");
  std::ofstream(partial("interrupted.csv")) << "half";
  // Completed before the crash: the engine renamed its file over the reserved one.
  make("completed.csv", "");
  const auto completed = identity_of(path("completed.csv"));
  make("completed.new", "the whole file");
  std::filesystem::rename(path("completed.new"), path("completed.csv"));
  // Gone, and a user's file of that name made since (another inode), with a file beside it.
  make("replaced.csv", "");
  const auto replaced = identity_of(path("replaced.csv"));
  make("replaced.new", "");  // made while the old one is there: another inode
  std::filesystem::rename(path("replaced.new"), path("replaced.csv"));
  std::ofstream(partial("replaced.csv")) << "the user's";
  // The same file, written to since: a user's data now.
  make("written.csv", "");
  const auto written = identity_of(path("written.csv"));
  std::ofstream(path("written.csv")) << "data";
  // A symbolic link where the reserved file was: neither followed nor removed.
  make("target", "");
  std::filesystem::create_symlink(path("target"), path("linked.csv"));
  const auto linked = ReservedFile{identity_of(path("target")).device, identity_of(path("target")).inode,
                                   path("linked.csv").string()};

  const auto record_path = temp.path() / "record";
  {
    std::ofstream record(record_path);
    record << encode_reserved_files({identity_of(path("interrupted.csv")), completed, replaced, written, linked,
                                     ReservedFile{1, 2, path("never.csv").string()}});
    record << std::string("12\0" "34\0" "/cut/sho", 14);  // a write cut short by the crash
  }
  ASSERT_TRUE(DownloadRecord::take(record_path.string()));

  EXPECT_FALSE(present(path("interrupted.csv")));
  EXPECT_FALSE(present(partial("interrupted.csv")));
  EXPECT_EQ(opener_test::read_file(path("completed.csv")), "the whole file");
  EXPECT_TRUE(present(path("replaced.csv")));
  EXPECT_EQ(opener_test::read_file(partial("replaced.csv")), "the user's");
  EXPECT_EQ(opener_test::read_file(path("written.csv")), "data");
  EXPECT_TRUE(present(path("linked.csv")));
  EXPECT_TRUE(present(path("target")));
}

TEST(DownloadsInFlight, TheRecordReadsBackWhatWasWrittenAndSkipsWhatACrashCut) {
  const std::vector<ReservedFile> files{{1, 2, "/home/ann/Downloads/a.csv"},
                                        {3, 4, "/home/ann/Downloads/line\nbreak é.csv"}};
  EXPECT_EQ(decode_reserved_files(encode_reserved_files(files)), files);
  const std::string whole = encode_reserved_files(files);
  const struct {
    std::string bytes;
    std::size_t kept;
  } cases[] = {
      {"", 0},
      {whole.substr(0, whole.size() - 1), 1},   // the last path cut short
      {whole + std::string("5\0" "6", 3), 2},     // a third entry cut short
      {std::string("x\0" "2\0" "/a\0", 7), 0},  // not a number
      {std::string("1\0" "2\0" "relative\0", 13), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_reserved_files(c.bytes).size(), c.kept) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace quendal::shell
