// The rules every layer shares from base: the two header-value rules, ASCII case, UTF-8, the OS
// error text, the file-descriptor owner and its whole reads and writes.
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/os.hpp"
#include "base/scheme.hpp"
#include "base/text.hpp"
#include "base/url.hpp"

namespace quendal::base {
namespace {

// A page's header value reaches the native side as bytes: as UTF-8 through a script message, or as
// the bytes of a ByteString through the custom scheme. Both transports ask the same two questions.
TEST(HeaderValue, ValidValuesAndTextValuesByteByByte) {
  struct Case {
    const char* name;
    std::string value;
    bool valid;
    bool text;
  };
  const Case cases[] = {
      {"empty", "", true, true},
      {"visible ASCII", "HelloWorld-123 ~!", true, true},
      {"tab inside", "a\tb", true, true},
      {"space and tilde, the ends of the text range", " ~", true, true},
      {"NUL", std::string("a\0b", 3), false, false},
      {"CR", "a\rb", false, false},
      {"LF", "a\nb", false, false},
      {"CR LF splitting a second header", "a\r\nSet-Cookie: b", false, false},
      {"another control byte", "a\x01", false, false},
      {"unit separator 0x1F", "a\x1F", false, false},
      {"DEL", "a\x7F", false, false},
      {"UTF-8 text (é)", "caf\xC3\xA9", true, false},
      {"lone 0x80", "\x80", true, false},
      {"0xFF", "\xFF", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_header_value(c.value), c.valid);
    EXPECT_EQ(is_header_text(c.value), c.text);
  }
}

TEST(HeaderValue, EveryTextIsAValidValue) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string value(1, static_cast<char>(byte));
    SCOPED_TRACE(byte);
    if (is_header_text(value)) {
      EXPECT_TRUE(is_header_value(value));
    }
  }
}

// Addresses as the engine reports them: a "%" that starts no escape is a percent sign of its own.
TEST(Url, ReadsAddressesAsTheEngineWritesThem) {
  const struct {
    const char* text;
    const char* origin;  // nothing: the text is not an absolute URL
    const char* query;
    const char* path;
  } cases[] = {
      {"https://erp.example:8443/x?d=50%", "https://erp.example:8443", "d=50%25", "/x"},
      {"https://erp.example/%zz/%", "https://erp.example", "", "/%25zz/%25"},
      {"https://erp.example/a%20b?q=%2F", "https://erp.example", "q=%2F", "/a%20b"},
      {"https://erp.example/x#50%", "https://erp.example", "", "/x"},
      {"quendal://localhost/index.html?d=5%", "quendal://localhost", "d=5%25", "/index.html"},
      {"HTTPS://ERP.example:443/", "https://erp.example", "", "/"},
      {"https://erp.example/a|b?q={a}^", "https://erp.example", "q={a}^", "/a|b"},
      {"/relative?d=50%", nullptr, "", ""},
      {"%", nullptr, "", ""},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.text);
    ASSERT_EQ(url.has_value(), c.origin != nullptr) << c.text;
    if (!url) continue;
    EXPECT_EQ(url->origin(), c.origin) << c.text;
    EXPECT_EQ(url->query, c.query) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
  }
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lowercase("Content-TYPE: Text/HTML; Charset=UTF-8"), "content-type: text/html; charset=utf-8");
  // Bytes outside ASCII stay as they are in every locale (no "É" -> "é", no broken UTF-8).
  EXPECT_EQ(ascii_lowercase("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
  EXPECT_EQ(ascii_lowercase("@[`{"), "@[`{");  // the neighbours of the letter ranges
  EXPECT_TRUE(equal_ignoring_ascii_case("Bridge-Invoke-Key", "bridge-invoke-KEY"));
  EXPECT_FALSE(equal_ignoring_ascii_case("Bridge-Invoke-Key", "Bridge-Invoke-Ke"));
  EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(find_header({{"ORIGIN", "a"}, {"origin", "b"}}, "Origin") == std::string_view("a"));
}

// The walk every UTF-8 reader shares: a code point per well-formed sequence, none for each
// maximal ill-formed subpart.
TEST(Utf8, TheWalkGivesCodePointsAndIllFormedSubparts) {
  constexpr char32_t kBad = 0xFFFFFFFF;  // a step without a code point
  const struct {
    std::string bytes;
    std::vector<std::pair<char32_t, std::size_t>> steps;
  } cases[] = {
      {"a\x7F", {{U'a', 1}, {0x7F, 1}}},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", {{0xE4, 2}, {0x20AC, 3}, {0x1F600, 4}}},
      {"\xF4\x8F\xBF\xBF", {{0x10FFFF, 4}}},
      {"\x80\xBF", {{kBad, 1}, {kBad, 1}}},                 // continuation bytes alone
      {"\xC0\xAF\xE0\x9F\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},  // overlong
      {"\xED\xA0\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},  // a surrogate
      {"\xF4\x90\x80\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},  // above U+10FFFF
      {"\xE2\x82x\xF0\x9F\x98", {{kBad, 2}, {U'x', 1}, {kBad, 3}}},   // cut short
  };
  for (const auto& c : cases) {
    std::vector<std::pair<char32_t, std::size_t>> steps;
    for (std::size_t at = 0; at < c.bytes.size();) {
      const auto step = utf8_step(c.bytes, at);
      steps.emplace_back(step.code_point.value_or(kBad), step.length);
      at += step.length;
    }
    EXPECT_EQ(steps, c.steps) << c.bytes;
  }
}

TEST(Utf8, EachScalarValueInItsShortestForm) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {U'#', "#"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "a";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "a" + c.bytes) << static_cast<std::uint32_t>(c.code_point);
  }
}

TEST(OsError, TheSystemsTextAndTheNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

TEST(UniqueFd, ClosesOnceWhenItGoesAndFollowsAMove) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    EXPECT_TRUE(first);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  }
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(UniqueFd());
}

std::span<std::byte> bytes_of(std::string& text) { return std::as_writable_bytes(std::span(text)); }

// A whole read goes on until its buffer is full or the file ends, over as many reads as that
// takes: each packet of a packet socket comes in a read of its own.
TEST(WholeIo, ReadsUntilTheBufferIsFullOrTheFileEnds) {
  const struct {
    std::vector<std::string> packets;
    std::size_t buffer;
    std::string expected;
  } cases[] = {
      {{"ab", "cd", "ef"}, 6, "abcdef"},
      {{"ab", "cd", "ef"}, 4, "abcd"},  // full: the last packet is not read
      {{"ab", "cd"}, 8, "abcd"},        // the end of the file
      {{}, 8, ""},
  };
  for (const auto& c : cases) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    const UniqueFd reader(pair[0]);
    UniqueFd writer(pair[1]);
    for (const auto& packet : c.packets) {
      ASSERT_EQ(write_full(writer.get(), std::as_bytes(std::span(packet))).bytes, packet.size());
    }
    writer.reset();
    std::string buffer(c.buffer, '\0');
    const auto got = read_full(reader.get(), bytes_of(buffer));
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(buffer.substr(0, got.bytes), c.expected);
  }
  // A call that fails gives its error number.
  const UniqueFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const UniqueFd write_only(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::string buffer(4, '\0');
  EXPECT_EQ(read_full(write_only.get(), bytes_of(buffer)).error, EBADF);
  EXPECT_EQ(write_full(read_only.get(), std::as_bytes(std::span(buffer))).error, EBADF);
}

std::atomic<int> interruptions{0};
void count_interruption(int) { ++interruptions; }

// A signal that interrupts a read blocked on a pipe (a handler without SA_RESTART makes the
// call fail with EINTR) does not end the whole read.
TEST(WholeIo, AReadInterruptedByASignalIsMadeAgain) {
  struct sigaction action {}, previous {};
  action.sa_handler = count_interruption;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const UniqueFd reader(ends[0]);
  UniqueFd writer(ends[1]);
  std::atomic<pid_t> reading_thread{0};
  std::string buffer(8, '\0');
  IoCount got;
  std::thread thread([&] {
    reading_thread = static_cast<pid_t>(::syscall(SYS_gettid));
    got = read_full(reader.get(), bytes_of(buffer));
  });
  const auto wait_for = [](const auto& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
  };
  // The thread is blocked in read(2) when the kernel says so.
  const auto in_read = [&] {
    if (reading_thread == 0) return false;
    std::ifstream file("/proc/self/task/" + std::to_string(reading_thread.load()) + "/syscall");
    long number = -1;
    return static_cast<bool>(file >> number) && number == SYS_read;
  };
  const bool blocked = wait_for(in_read);
  EXPECT_TRUE(blocked);
  if (blocked) {
    ::pthread_kill(thread.native_handle(), SIGUSR1);
    EXPECT_TRUE(wait_for([] { return interruptions.load() > 0; }));
  }
  ASSERT_EQ(write_full(writer.get(), std::as_bytes(std::span(std::string_view("abc")))).bytes, 3u);
  writer.reset();
  thread.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(buffer.substr(0, got.bytes), "abc");
}

}  // namespace
}  // namespace quendal::base
