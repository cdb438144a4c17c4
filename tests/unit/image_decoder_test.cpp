/*
 * Checks the image decoder's rules first as plain functions and then against real child processes.
 * The first tests cover the size limits, the budget passed as command-line arguments, the one-line
 * answer, the sandboxed command and the text for each way a helper can end. The later ones go
 * through `run`, which starts a shell script as the helper. An answer is a line "ok width height"
 * followed by four bytes per pixel, or a line "error" with a reason. Refusals are compared by
 * their whole text, so rewording a message means changing the tables here too.
 */
#include "shell/image_decoder.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

namespace quendal::shell {
namespace {

using namespace std::chrono_literals;

// Both image limits are inclusive: 8192 × 8192 × 4 is exactly 268435456 bytes (256 MiB) and passes
// on an empty budget, as does a side of 16384. With 300 of 512 MiB held, the same image no longer
// fits in the remaining 212 MiB. The last case holds 10 bytes against a limit of 8, where an
// unsigned "limit minus held" would wrap to a huge remainder and let the image in.
TEST(ImageDecoder, TheSizeFromTheHeaderMeetsTheImageLimitsAndTheBudget) {
  const DecodeBudget empty{0, 512ull << 20};
  const DecodeBudget half_full{300ull << 20, 512ull << 20};
  const struct {
    std::uint64_t width, height;
    DecodeBudget budget;
    std::string refused;  // empty: it fits
  } cases[] = {
      {1, 1, empty, ""},
      {8192, 8192, empty, ""},
      {16384, 4096, empty, ""},
      {16385, 1, empty, "an image of 16385 × 1 pixels is larger than the limit of 16384 pixels a side and 256 MiB of pixels"},
      {20000, 20000, empty, "an image of 20000 × 20000 pixels is larger than the limit of 16384 pixels a side and 256 MiB of pixels"},
      {0, 5, empty, "an image of 0 × 5 pixels has no pixels"},
      {6000, 6000, half_full, ""},  // 137 MB of 212 MiB left
      {8192, 8192, half_full,
       "an image of 268435456 bytes of pixels does not fit: this web view holds 314572800 bytes of images, and the limit "
       "is 512 MiB; close some first"},
      {1, 1, DecodeBudget{10, 8}, "an image of 4 bytes of pixels does not fit: this web view holds 10 bytes of images, and the limit is 0 MiB; close some first"},
  };
  for (const auto& test : cases) {
    const auto fits = check_decode_size(test.width, test.height, test.budget);
    EXPECT_EQ(fits ? std::string() : fits.error(), test.refused) << test.width << " × " << test.height;
  }
}

// Writing the budget and reading it back must give the same two numbers. The reader wants exactly
// two whole decimal numbers: a sign, trailing letters, an empty text or a value beyond 64 bits
// refuses the pair.
TEST(ImageDecoder, TheBudgetTravelsOnTheHelpersCommandLine) {
  const DecodeBudget budget{123, 1ull << 29};
  const auto arguments = decoder_arguments(budget);
  std::vector<const char*> pointers;
  // These pointers borrow from the strings in `arguments`, which must stay alive and unchanged
  // until they are read. The program's own path is not among them.
  for (const auto& argument : arguments) pointers.push_back(argument.c_str());
  const auto read = read_decoder_arguments(pointers);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->held, 123u);
  EXPECT_EQ(read->limit, 1ull << 29);
  const std::vector<std::vector<const char*>> refused = {{}, {"1"}, {"1", "2", "3"}, {"-1", "2"}, {"1", "2x"}, {"", "2"},
                                                         {"1", "99999999999999999999999"}};
  for (const auto& arguments_read : refused) EXPECT_FALSE(read_decoder_arguments(arguments_read)) << arguments_read.size();
}

// An "ok" line is not taken at its word: 20000 × 20000 is refused here again, as are a zero side,
// a missing number and a trailing space. Error texts are made fit to show: a newline becomes a
// space when written, and a byte that is not UTF-8 becomes U+FFFD when read.
TEST(ImageDecoder, AnswersAreReadByTheirShapeOnly) {
  const struct {
    std::string line;
    std::uint32_t width, height;  // 0: refused with `refused`
    std::string refused;
  } cases[] = {
      {decoder_answer_ok(3, 2), 3, 2, ""},
      {"ok 16384 4096", 16384, 4096, ""},
      {decoder_answer_error("an image of 0 × 5 pixels has no pixels"), 0, 0, "an image of 0 × 5 pixels has no pixels"},
      {decoder_answer_error("two\nlines"), 0, 0, "two lines"},
      {"error bad \xff byte", 0, 0, "bad \xef\xbf\xbd byte"},
      {"ok 20000 20000", 0, 0, "the image could not be decoded: the decoder's answer is malformed"},
      {"ok 0 1", 0, 0, "the image could not be decoded: the decoder's answer is malformed"},
      {"ok 3", 0, 0, "the image could not be decoded: the decoder's answer is malformed"},
      {"ok 3 2 ", 0, 0, "the image could not be decoded: the decoder's answer is malformed"},
      {"ok -3 2", 0, 0, "the image could not be decoded: the decoder's answer is malformed"},
      {"error ", 0, 0, "the image could not be decoded: the decoder's answer is malformed"},
      {"fine", 0, 0, "the image could not be decoded: the decoder's answer is malformed"},
  };
  for (const auto& test : cases) {
    const auto read = read_decoder_answer(test.line);
    if (test.width == 0) {
      EXPECT_EQ(read ? std::string("accepted") : read.error(), test.refused) << test.line;
    } else {
      ASSERT_TRUE(read) << test.line;
      EXPECT_EQ(read->width, test.width);
      EXPECT_EQ(read->height, test.height);
    }
  }
  // An overlong reason is cut so that the line, its "error " prefix included, fills the cap
  // exactly.
  EXPECT_EQ(decoder_answer_error(std::string(5000, 'x')).size(), kMaxDecoderAnswerLine);
}

TEST(ImageDecoder, TheConfinedCommandRunsTheHelperUnderBubblewrapWithTheSystemReadOnly) {
  const DecodeBudget budget{5, 6};
  EXPECT_EQ(decoder_command("/opt/q/libexec/quendal/quendal-image-decoder", false, budget),
            (std::vector<std::string>{"/opt/q/libexec/quendal/quendal-image-decoder", "5", "6"}));
  const auto confined = decoder_command("/opt/q/helper", true, budget);
  // Guards `front()` and the `end() - 4` below, which would be undefined on a shorter list.
  ASSERT_GE(confined.size(), 5u);
  EXPECT_EQ(confined.front(), "/usr/bin/bwrap");
  EXPECT_EQ(std::vector<std::string>(confined.end() - 4, confined.end()),
            (std::vector<std::string>{"--", "/opt/q/helper", "5", "6"}));
  // Looks for the arguments side by side and in order, since an option only counts with its own
  // operands after it. Elements are compared whole, so "--ro-bind" does not pass for "--bind".
  const auto has = [&](const std::vector<std::string>& run) {
    return std::search(confined.begin(), confined.end(), run.begin(), run.end()) != confined.end();
  };
  EXPECT_TRUE(has({"--unshare-all"}));
  EXPECT_TRUE(has({"--die-with-parent"}));
  EXPECT_TRUE(has({"--ro-bind", "/usr", "/usr"}));
  EXPECT_TRUE(has({"--ro-bind", "/opt/q/helper", "/opt/q/helper"}));
  EXPECT_FALSE(has({"--bind"}));
  EXPECT_FALSE(has({"/home"}));
}

TEST(ImageDecoder, HowAHelperEndedIsSaidInOneText) {
  const DecoderLimits limits{10s, 20s, 1ull << 30};
  // In each end, the first flag says the wall limit struck, the second that the process exited by
  // itself; the number is then its exit status, otherwise the signal. A status of 128 plus a
  // signal is reported as that signal, so 134 reads as signal 6. SIGKILL is ambiguous: with the
  // wall flag set it means the wall limit, and with 11 s used of 10 s it means processor time.
  const struct {
    DecoderEnd end;
    std::string text;
  } cases[] = {
      {{true, false, SIGKILL, 1s}, "the image could not be decoded: decoding took longer than the limit of 20 seconds"},
      {{false, false, SIGXCPU, 10s},
       "the image could not be decoded: decoding took more than the limit of 10 seconds of processor time"},
      {{false, true, 128 + SIGXCPU, 10s},
       "the image could not be decoded: decoding took more than the limit of 10 seconds of processor time"},
      {{false, false, SIGKILL, 11s},
       "the image could not be decoded: decoding took more than the limit of 10 seconds of processor time"},
      {{false, true, 128 + SIGABRT, 1s},
       "the image could not be decoded: the decoder stopped with signal 6 (the image may need more than the limit of "
       "1024 MiB of memory, or be damaged)"},
      {{false, false, SIGSEGV, 0s},
       "the image could not be decoded: the decoder stopped with signal 11 (the image may need more than the limit of "
       "1024 MiB of memory, or be damaged)"},
      {{false, true, 1, 0s}, "the image could not be decoded: the decoder ended with status 1 without a whole answer"},
  };
  for (const auto& test : cases) EXPECT_EQ(decoder_end_failure(test.end, limits).message, test.text) << test.text;
}

// A real child process stands in for the helper: a shell script given the input on its standard
// input, answering, hanging, spinning or dying as a hostile image makes a decoder do.
std::vector<std::string> script(const std::string& text) { return {"/bin/sh", "-c", text, "helper"}; }

// The default limits are 10 s of processor time, 20 s of wall time and 256 MiB of memory, in that
// order.
Result<Image> run(const std::string& text, std::span<const std::uint8_t> input = {},
                  DecoderLimits limits = {10s, 20s, 256ull << 20}) {
  return run_image_decoder(script(text), input, limits);
}

TEST(ImageDecoder, TheHelpersAnswerIsTheImage) {
  const std::vector<std::uint8_t> input = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto echoed = run("printf 'ok 2 1\\n'; cat", input);
  ASSERT_TRUE(echoed) << echoed.error();
  EXPECT_EQ(echoed->width, 2u);
  EXPECT_EQ(echoed->height, 1u);
  EXPECT_EQ(echoed->rgba, input);

  // Large enough that the answer arrives in many reads.
  std::vector<std::uint8_t> big(1024 * 1024 * 4, 7);
  // `cat` writes while it is still reading, so a runner that pushed all 4 MiB into a pipe before
  // reading any output would deadlock with it.
  const auto large = run("printf 'ok 1024 1024\\n'; cat", big);
  ASSERT_TRUE(large) << large.error();
  EXPECT_EQ(large->rgba, big);
}

// Too few pixel bytes and too many fail differently: "ok 2 2" promises 16 bytes and 3 arrive, so
// the answer is not whole, while a fifth byte after "ok 1 1" makes it malformed. The endless
// `/dev/zero` case must be refused from its header, and 5000 bytes without a newline must not be
// awaited as a line.
TEST(ImageDecoder, AHelperThatFailsIsRefusedWithItsReason) {
  const std::string malformed = "the image could not be decoded: the decoder's answer is malformed";
  const struct {
    std::string script;
    std::string text;
  } cases[] = {
      {"printf 'error an image of 0 × 5 pixels has no pixels\\n'", "an image of 0 × 5 pixels has no pixels"},
      {"printf 'ok 2 2\\n123'", "the image could not be decoded: the decoder ended with status 0 without a whole answer"},
      {"printf 'ok 1 1\\n12345'", malformed},
      {"printf 'ok 20000 20000\\n'; cat /dev/zero", malformed},
      {"head -c 5000 /dev/zero", malformed},
      {"exit 3", "the image could not be decoded: the decoder ended with status 3 without a whole answer"},
      {"kill -SEGV $$",
       "the image could not be decoded: the decoder stopped with signal 11 (the image may need more than the limit of "
       "256 MiB of memory, or be damaged)"},
  };
  for (const auto& test : cases) {
    const auto result = run(test.script);
    EXPECT_EQ(result ? std::string("decoded") : result.error(), test.text) << test.script;
  }
  // A helper that cannot be started gives an error naming its path and the system's reason, not an
  // exit status.
  EXPECT_EQ(run_image_decoder({"/nowhere/quendal-image-decoder", "0", "1"}, {}, {}).error(),
            "the image could not be decoded: the image decoder `/nowhere/quendal-image-decoder` cannot be started: "
            "No such file or directory (os error 2)");
}

TEST(ImageDecoder, AHelperPastItsLimitsIsKilled) {
  // Waiting: the wall limit. Spinning: the processor-time limit, long before the wall limit.
  // Allocating: the memory limit.
  const auto started = std::chrono::steady_clock::now();
  // Here the header has already arrived, so the wall limit must also cover the wait for pixels.
  // `exec` replaces the shell, leaving no separate `sleep` child behind when the helper is killed.
  EXPECT_EQ(run("printf 'ok 1 1\\n'; exec sleep 600", {}, {10s, 1s, 256ull << 20}).error(),
            "the image could not be decoded: decoding took longer than the limit of 1 seconds");
  EXPECT_EQ(run("exec sleep 600", {}, {10s, 1s, 256ull << 20}).error(),
            "the image could not be decoded: decoding took longer than the limit of 1 seconds");
  // The loop uses only shell builtins, so the processor time is charged to the helper process
  // itself.
  EXPECT_EQ(run("while :; do :; done", {}, {1s, 60s, 256ull << 20}).error(),
            "the image could not be decoded: decoding took more than the limit of 1 seconds of processor time");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 120s);
  // The shell cannot allocate 64 MiB under a limit of 16 MiB and ends without an answer.
  const auto hungry = run("x=$(head -c 67108864 /dev/zero | tr '\\0' a); printf 'ok 1 1\\n1234'", {}, {10s, 60s, 16ull << 20});
  EXPECT_FALSE(hungry);
}

}  // namespace
}  // namespace quendal::shell
