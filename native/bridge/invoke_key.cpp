/*
 * Generates the invoke key from kernel randomness and checks keys that callers present. Key
 * creation asks getrandom first, reads a device file only when that call is refused, then encodes
 * the bytes as text. An error from either source travels up as a Failure, so no partly filled key
 * is returned.
 */
#include "bridge/invoke_key.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "base/os.hpp"
#include "bridge/z85.hpp"

namespace quendal::bridge {
namespace {

Failure os_failure(std::string_view source, int error_number) {
  return Failure{std::string(source) + ": " + base::os_error_text(error_number)};
}

}  // namespace

Result<std::vector<std::uint8_t>> random_bytes_from_device(const std::string& path, std::size_t count) {
  base::UniqueFd device(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (device.get() < 0) return os_failure(path, errno);
  std::vector<std::uint8_t> bytes(count);
  const auto got = base::read_full(device.get(), std::as_writable_bytes(std::span(bytes)));
  if (got.error != 0) return os_failure(path, got.error);
  if (got.bytes < count) return os_failure(path, EIO);  // a random device never ends; a regular file might
  return bytes;
}

Result<std::vector<std::uint8_t>> system_random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom may deliver fewer bytes than asked, so each pass requests only the remainder,
    // written after what is already filled.
    const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got >= 0) {
      filled += static_cast<std::size_t>(got);
      continue;
    }
    if (errno == EINTR) continue;
    // Kernels before 3.17 lack the call, and some seccomp sandboxes refuse it.
    if (errno == ENOSYS || errno == EPERM) return random_bytes_from_device("/dev/urandom", count);
    return os_failure("getrandom", errno);
  }
  return bytes;
}

Result<std::string> make_invoke_key() {
  auto bytes = system_random_bytes(kInvokeKeyBytes);
  if (!bytes) return bytes.failure();
  // Z85 turns 4 bytes into 5 characters, so kInvokeKeyBytes must stay a multiple of 4.
  return z85_encode(*bytes);
}

bool keys_equal(std::string_view presented, std::string_view expected) {
  // Volatile keeps the compiler from turning the loop back into an early-exit compare.
  volatile unsigned char difference = presented.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Positions past a short key's end read as 0, keeping the loop at expected.size() rounds
    // without reading out of bounds.
    const unsigned char offered = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    // OR keeps earlier mismatches: 'a' against 'c' gives 0x02, which later equal bytes cannot
    // clear.
    difference = difference | (offered ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

}  // namespace quendal::bridge
