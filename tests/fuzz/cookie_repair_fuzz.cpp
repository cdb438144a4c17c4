// The cookie-file repair, on the text and on a real file. The input is the cookie file's bytes.
// Asserted: every kept line is one the rule keeps and is a line of the input, in the input's
// order; a second repair changes nothing; the repaired file is 0600, holds the repaired text and
// leaves no temporary file; preparing it again leaves the very same file. Any breach aborts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "shell/private_data.hpp"

namespace {

using namespace quendal;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "cookie_repair: %s\n", what);
  std::abort();
}

// One directory for the whole run, removed when the process ends.
const std::filesystem::path& work_directory() {
  static const std::filesystem::path directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "cookie-repair-fuzz-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "no temporary directory");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(work_directory(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return directory;
}

// Durability is not what is checked here, and a real sync per input would slow the run to the
// disk's pace.
int no_sync(int) { return 0; }

// The input's lines as the repair reads them: ended by "\n", "\r" or "\r\n", the last one maybe
// by nothing.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    const bool pair = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (pair ? 2 : 1));
  }
  return lines;
}

void check_text(std::string_view input, const std::string& repaired) {
  require(repaired.empty() || repaired.back() == '\n', "the repaired text does not end with a newline");
  const auto input_lines = lines_of(input);
  std::size_t next = 0;
  std::string_view rest = repaired;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    require(line.find('\r') == std::string_view::npos, "a kept line holds a carriage return");
    require(shell::keeps_cookie_line(line, true), "a kept line is one the rule drops");
    while (next < input_lines.size() && input_lines[next] != line) ++next;
    require(next < input_lines.size(), "a kept line is not a line of the input, in order");
    const bool terminated = next + 1 < input_lines.size() || input.find_last_of("\r\n") == input.size() - 1;
    require(shell::keeps_cookie_line(input_lines[next], terminated), "kept a line the rule drops where it stood");
    ++next;
  }
  require(shell::repair_cookie_text(repaired) == repaired, "a second repair changed the text");
}

struct stat stat_of(const std::filesystem::path& path) {
  struct stat info {};
  require(::lstat(path.c_str(), &info) == 0, "the cookie file is gone");
  return info;
}

std::string read_file(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  require(fd >= 0, "the cookie file cannot be read");
  char buffer[16384];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

void check_file(std::string_view input, const std::string& repaired) {
  const auto& directory = work_directory();
  const auto cookies = directory / "cookies";
  {
    const int fd = ::open(cookies.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    require(fd >= 0, "the input cannot be written");
    require(::write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()), "short write");
    require(::fchmod(fd, 0644) == 0, "the input's mode cannot be set");
    ::close(fd);
  }
  const auto prepared = shell::prepare_cookie_file(directory.string(), no_sync);
  require(prepared.ok(), "the cookie file could not be prepared");
  const auto first = stat_of(cookies);
  require(S_ISREG(first.st_mode) && (first.st_mode & 07777) == 0600, "the cookie file is not 0600");
  require(read_file(cookies) == repaired, "the file does not hold the repaired text");
  require(!std::filesystem::exists(directory / "cookies.repair"), "a temporary file was left behind");

  require(shell::prepare_cookie_file(directory.string(), no_sync).ok(), "the second preparation failed");
  const auto second = stat_of(cookies);
  require(second.st_ino == first.st_ino && second.st_mode == first.st_mode && second.st_size == first.st_size,
          "the second preparation replaced or changed the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::as_text(data, size);
  const auto repaired = shell::repair_cookie_text(input);
  check_text(input, repaired);
  check_file(input, repaired);
  return 0;
}
