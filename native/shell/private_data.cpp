#include "shell/private_data.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/os.hpp"

namespace quendal::shell {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr std::string_view kCookieFile = "cookies";

bool is_cookie_line(std::string_view line) {
  if (line.starts_with(kHttpOnlyPrefix)) line.remove_prefix(kHttpOnlyPrefix.size());
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // domain, subdomains, path, secure, expiry, name, value, and the SameSite policy where the
  // engine's cookie store writes one.
  if (fields.size() < 7 || fields.size() > 8 || fields[0].empty() || fields[5].empty()) return false;
  const auto expiry = fields[4];
  if (expiry.empty()) return false;
  for (const char c : expiry) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_kept_line(std::string_view line) {
  if (line.empty()) return true;
  if (line.front() == '#' && !line.starts_with(kHttpOnlyPrefix)) return true;
  return is_cookie_line(line);
}


Result<void> write_private_file(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temporary = path.string() + ".repair";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Failure{"could not write " + temporary.string() + ": " + base::os_error_text(errno)};
  std::size_t written = 0;
  while (written < text.size()) {
    const auto n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return Failure{"could not write " + temporary.string() + ": " + base::os_error_text(code)};
    }
    written += static_cast<std::size_t>(n);
  }
  int code = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temporary.c_str(), path.c_str()) == 0) return {};
  if (code == 0) code = errno;
  ::unlink(temporary.c_str());
  return Failure{"could not replace " + path.string() + ": " + base::os_error_text(code)};
}

}  // namespace

std::string repair_cookie_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const bool complete = end != std::string_view::npos;
    auto line = text.substr(start, complete ? end - start : std::string_view::npos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A last line without its newline is kept only when it is a whole cookie line: anything
    // else there (a comment included) may be a cut-off piece of one.
    if (complete ? is_kept_line(line) : is_cookie_line(line)) {
      out.append(line);
      out += '\n';
    }
    if (!complete) break;
    start = end + 1;
  }
  return out;
}

Result<void> make_private_directory(const std::string& directory) {
  std::filesystem::path partial;
  for (const auto& part : std::filesystem::path(directory)) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return Failure{"could not create the data directory " + directory + ": " + std::strerror(errno)};
    }
  }
  return {};
}

std::string cookie_file_path(const std::string& directory) {
  return (std::filesystem::path(directory) / kCookieFile).string();
}

Result<void> prepare_cookie_file(const std::string& directory) {
  const std::filesystem::path path = cookie_file_path(directory);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return Failure{"could not read " + path.string() + ": " + base::os_error_text(errno)};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return Failure{"could not create " + path.string() + ": " + base::os_error_text(errno)};
    if (fd >= 0) ::close(fd);
    return {};
  }
  if (!S_ISREG(info.st_mode)) return {};  // not ours to touch; the engine reports what it finds

  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), info.st_mode & 0700) != 0) {
    return Failure{"could not restrict " + path.string() + ": " + base::os_error_text(errno)};
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const std::string repaired = repair_cookie_text(text);
  if (repaired == text) return {};
  return write_private_file(path, repaired);
}

}  // namespace quendal::shell
