/*
 * Wraps POSIX descriptor calls: a close that can be repeated, loops that turn partial reads and
 * writes into whole ones, and errno as text. Both loops report through an IoCount, so bytes moved
 * before a failure are still counted.
 */
#include "base/os.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quendal::base {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second reset, or the destructor after one, do nothing.
  fd_ = -1;
}

IoCount read_full(int fd, std::span<std::byte> buffer) {
  IoCount count;
  while (count.bytes < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + count.bytes, buffer.size() - count.bytes);
    // A signal arrived before any data did; `count` is untouched, so the same range is asked for
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      count.error = errno;
      break;
    }
    if (got == 0) break;
    count.bytes += static_cast<std::size_t>(got);
  }
  return count;
}

IoCount write_full(int fd, std::span<const std::byte> bytes) {
  IoCount count;
  while (count.bytes < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + count.bytes, bytes.size() - count.bytes);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      count.error = errno;
      break;
    }
    count.bytes += static_cast<std::size_t>(put);
  }
  return count;
}

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace quendal::base
