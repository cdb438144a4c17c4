#include "shell/private_data.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <span>
#include <utility>

#include "base/os.hpp"

namespace quendal::shell {
namespace {

using base::os_error_text;
using base::UniqueFd;

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr const char* kCookieFile = "cookies";
constexpr const char* kRepairFile = "cookies.repair";

bool is_cookie_line(std::string_view line) {
  if (line.starts_with(kHttpOnlyPrefix)) line.remove_prefix(kHttpOnlyPrefix.size());
  std::string_view fields[9];
  std::size_t count = 0;
  std::size_t start = 0;
  while (count < std::size(fields)) {
    const auto tab = line.find('\t', start);
    fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // domain, subdomains, path, secure, expiry, name, value, and the SameSite policy where the
  // engine's cookie store writes one. The name may be empty: the store keeps a cookie set as
  // "=abc" or "abc" under the empty name and writes it so.
  if (count < 7 || count > 8 || fields[0].empty()) return false;
  const auto expiry = fields[4];
  if (expiry.empty()) return false;
  for (const char c : expiry) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<void> write_all(int fd, std::string_view text) {
  if (const auto written = base::write_full(fd, std::as_bytes(std::span(text))); written.error != 0) {
    return Failure{os_error_text(written.error)};
  }
  return {};
}

Result<std::string> read_all(int fd) {
  std::string text;
  char buffer[16384];
  while (true) {
    const auto got = base::read_full(fd, std::as_writable_bytes(std::span(buffer)));
    if (got.error != 0) return Failure{os_error_text(got.error)};
    text.append(buffer, got.bytes);
    if (got.bytes < sizeof buffer) return text;
  }
}

// Replaces the cookie file in `directory` with `text`: the temporary file is durable before the
// rename, or a crash soon after start could leave an empty cookie file in place of the old one.
Result<void> replace_cookie_file(int directory, const std::string& path, const std::string& text, SyncFile sync) {
  const std::string temporary = path + ".repair";
  // One left by a crash during an earlier repair goes, so that this one is created afresh.
  ::unlinkat(directory, kRepairFile, 0);
  const UniqueFd fd(::openat(directory, kRepairFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Failure{"could not write " + temporary + ": " + os_error_text(errno)};
  // Nothing is renamed unless every step before it succeeded; what was written goes.
  const auto discard = [directory](std::string message) {
    ::unlinkat(directory, kRepairFile, 0);
    return Failure{std::move(message)};
  };
  if (auto written = write_all(fd.get(), text); !written) {
    return discard("could not write " + temporary + ": " + written.error());
  }
  if (sync(fd.get()) != 0) return discard("could not write " + temporary + ": " + os_error_text(errno));
  if (::renameat(directory, kRepairFile, directory, kCookieFile) != 0) {
    return discard("could not replace " + path + ": " + os_error_text(errno));
  }
  // The rename itself is durable once the directory is; if that sync fails, a crash keeps the
  // old file, which the next start repairs again.
  (void)sync(directory);
  return {};
}

}  // namespace

bool keeps_cookie_line(std::string_view line, bool terminated) {
  if (line.find('\0') != std::string_view::npos) return false;
  if (!terminated) return is_cookie_line(line);
  if (line.empty()) return true;
  if (line.front() == '#' && !line.starts_with(kHttpOnlyPrefix)) return true;
  return is_cookie_line(line);
}

std::string repair_cookie_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    // The engine's reader ends a line at either byte; "\r\n" is taken as one end here, so that a
    // file written with them does not grow a blank line per cookie.
    const auto end = text.find_first_of("\r\n", start);
    const bool terminated = end != std::string_view::npos;
    const auto line = text.substr(start, terminated ? end - start : std::string_view::npos);
    if (keeps_cookie_line(line, terminated)) {
      out.append(line);
      out += '\n';
    }
    if (!terminated) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return out;
}

Result<void> make_private_directory(const std::string& directory) {
  auto path = std::filesystem::path(directory).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  const auto failed = [&](int code) {
    return Failure{"could not create the data directory " + directory + ": " + os_error_text(code)};
  };
  std::filesystem::path partial;
  for (const auto& part : path.parent_path()) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);

  // A link to a directory is followed, as the engine follows it: where the user keeps the data
  // is the user's choice, and it is that directory that must be private.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOTDIR) return Failure{"the data directory " + directory + " is not a directory"};
    return failed(errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(errno);
  if ((info.st_mode & 0777) != 0700 && ::fchmod(fd.get(), (info.st_mode & 07000) | 0700) != 0) {
    return Failure{"could not make the data directory " + directory + " private: " + os_error_text(errno)};
  }
  return {};
}

std::string cookie_file_path(const std::string& directory) {
  return (std::filesystem::path(directory) / kCookieFile).string();
}

int sync_file(int fd) { return ::fsync(fd); }

Result<void> prepare_cookie_file(const std::string& directory, SyncFile sync) {
  const std::string path = cookie_file_path(directory);
  const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Failure{"could not open " + directory + ": " + os_error_text(errno)};

  // Non-blocking, so that a FIFO put there cannot hold the start; it is then found not to be a
  // regular file and left alone.
  const UniqueFd file(::openat(dir.get(), kCookieFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    if (errno == ELOOP) return {};  // a link: not ours to touch; the engine reports what it finds
    if (errno != ENOENT) return Failure{"could not read " + path + ": " + os_error_text(errno)};
    const UniqueFd created(::openat(dir.get(), kCookieFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!created && errno != EEXIST) return Failure{"could not create " + path + ": " + os_error_text(errno)};
    return {};
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Failure{"could not read " + path + ": " + os_error_text(errno)};
  if (!S_ISREG(info.st_mode)) return {};

  if ((info.st_mode & 077) != 0 && ::fchmod(file.get(), info.st_mode & 0700) != 0) {
    return Failure{"could not restrict " + path + ": " + os_error_text(errno)};
  }
  const auto text = read_all(file.get());
  if (!text) return Failure{"could not read " + path + ": " + text.error()};
  const std::string repaired = repair_cookie_text(*text);
  if (repaired == *text) return {};
  return replace_cookie_file(dir.get(), path, repaired, sync);
}

}  // namespace quendal::shell
