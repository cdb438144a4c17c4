#pragma once
// Decoding images in a process of their own. A decoder cannot be stopped from inside once it
// has started (an SVG of a few blurs runs for minutes on every core), so each decode runs in a
// short-lived helper (quendal-image-decoder) under limits of processor time and memory set with
// setrlimit, confined by bubblewrap like the web content when the sandbox runs, and killed when it
// runs past its time: the decode is refused with one clear text while the window and the other
// decodes go on.
//
// The helper reads the encoded bytes from its standard input and writes one answer on its
// standard output: the line "ok WIDTH HEIGHT" followed by exactly WIDTH × HEIGHT × 4 bytes of
// RGBA pixels, or the line "error TEXT". The size is checked from the image's header, before the
// decoder allocates the pixels: against check_image_size and against what the web view may still
// hold (the budget given on its command line).

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "shell/resources.hpp"

namespace quendal::shell {

// The file name of the helper, and where it is installed relative to the client's executable
// (<prefix>/bin/quendal, <prefix>/libexec/quendal/quendal-image-decoder; the build tree has the
// same shape).
inline constexpr std::string_view kImageDecoderName = "quendal-image-decoder";
inline constexpr std::string_view kImageDecoderFromExecutableDirectory = "../libexec/quendal/quendal-image-decoder";

// What one decode may spend. The processor time counts every thread of the decoder (the SVG
// renderer draws filters on all cores); the wall time also bounds a decoder that waits.
struct DecoderLimits {
  std::chrono::seconds cpu{10};
  std::chrono::seconds wall{20};
  // Writable private memory (RLIMIT_DATA): the largest image's pixels held by the decoder twice
  // over (its own and the renderer's surface), with room for the libraries.
  std::uint64_t memory_bytes = 1ull << 30;
};

// What the web view already holds of pixel bytes, and the most it may hold.
struct DecodeBudget {
  std::uint64_t held = 0;
  std::uint64_t limit = kMaxHeldImageBytes;
};

namespace decode_errors {
inline constexpr std::string_view kPrefix = "the image could not be decoded: ";
inline std::string not_decoded(std::string_view why) { return std::string(kPrefix) + std::string(why); }
std::string too_slow(std::chrono::seconds limit);
std::string too_much_processor_time(std::chrono::seconds limit);
std::string too_much_memory(std::uint64_t limit_bytes);
std::string decoder_stopped(int signal, std::uint64_t memory_limit_bytes);
std::string decoder_failed(int exit_status);
std::string decoder_missing(std::string_view path, std::string_view why);
std::string bad_answer();
}  // namespace decode_errors

// The size from an image's header against the per-image limits and the web view's budget.
Result<void> check_decode_size(std::uint64_t width, std::uint64_t height, const DecodeBudget& budget);

// The helper's arguments after its name (the budget), and their reading in the helper.
std::vector<std::string> decoder_arguments(const DecodeBudget& budget);
Result<DecodeBudget> read_decoder_arguments(std::span<const char* const> arguments);

// The helper's answer line (without its newline), and its reading in the client: the image's
// size (its pixels follow), or the helper's refusal.
std::string decoder_answer_ok(std::uint32_t width, std::uint32_t height);
std::string decoder_answer_error(std::string_view text);
struct DecoderSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// A refusal becomes the failure; a size beyond check_image_size or a line of another shape is a
// bad answer (the helper decodes hostile data and is not trusted further than its answer's shape).
Result<DecoderSize> read_decoder_answer(std::string_view line);
// The longest answer line the client reads.
inline constexpr std::size_t kMaxDecoderAnswerLine = 1024;

// The command that runs `helper`: the helper itself, or bubblewrap around it with no network,
// no other process in sight and only the system's files and the helper, read-only.
std::vector<std::string> decoder_command(std::string_view helper, bool confined, const DecodeBudget& budget);

// How a helper ended without a whole answer, and the text that says so.
struct DecoderEnd {
  bool timed_out = false;  // killed by the client at the wall limit
  bool exited = false;     // else ended by a signal
  int code = 0;            // the exit status or the signal
  std::chrono::microseconds cpu{0};
};
Failure decoder_end_failure(const DecoderEnd& end, const DecoderLimits& limits);

// Runs `command` with `bytes` on its standard input under `limits` and reads its answer;
// blocking, for a worker thread. The process is always gone when this returns.
Result<Image> run_image_decoder(const std::vector<std::string>& command, std::span<const std::uint8_t> bytes,
                                const DecoderLimits& limits);

}  // namespace quendal::shell
