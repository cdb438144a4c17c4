#pragma once
// The operating system's resources and errors: one owner of a file descriptor, whole reads and
// writes on one, and the one text of an error number.

#include <cstddef>
#include <span>
#include <string>
#include <utility>

namespace quendal::base {

// Owns one file descriptor (negative: none) and closes it when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_;
};

// What a whole read or write did: the bytes it moved, and the error number of the call that
// failed (0: none failed).
struct IoCount {
  std::size_t bytes = 0;
  int error = 0;
};

// Reads from `fd` until `buffer` is full, the file ends or a read fails; a read that a signal
// interrupts is made again. Fewer bytes than the buffer holds without an error: the file ended.
IoCount read_full(int fd, std::span<std::byte> buffer);
// Writes all of `bytes` to `fd` unless a write fails, going on after short writes and signals.
IoCount write_full(int fd, std::span<const std::byte> bytes);

// The system's description of `code` and the number, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int code);

}  // namespace quendal::base
