#pragma once
// The per-run invoke key: proof that a call comes from a frame that received the transport
// script. 16 random bytes from the kernel, Z85-encoded to 20 characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quendal::bridge {

inline constexpr std::size_t kInvokeKeyBytes = 16;

// A fresh key. Fails with the random source's error, e.g. "getrandom: <reason> (os error N)".
Result<std::string> make_invoke_key();

// `count` bytes from the getrandom system call, or from /dev/urandom on kernels without it.
Result<std::vector<std::uint8_t>> system_random_bytes(std::size_t count);

// `count` bytes read from a random device file; the fallback of system_random_bytes.
Result<std::vector<std::uint8_t>> random_bytes_from_device(const std::string& path, std::size_t count);

// Compares a presented key with the expected one in time that depends only on the expected
// key's length: no early exit at the first differing byte, and a length mismatch is folded into
// the same result instead of returning at once.
bool keys_equal(std::string_view presented, std::string_view expected);

}  // namespace quendal::bridge
