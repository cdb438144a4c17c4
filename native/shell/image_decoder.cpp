#include "shell/image_decoder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/os.hpp"
#include "base/text.hpp"
#include "shell/sandbox.hpp"

namespace quendal::shell {

namespace decode_errors {
std::string too_slow(std::chrono::seconds limit) {
  return not_decoded("decoding took longer than the limit of " + std::to_string(limit.count()) + " seconds");
}
std::string too_much_processor_time(std::chrono::seconds limit) {
  return not_decoded("decoding took more than the limit of " + std::to_string(limit.count()) +
                     " seconds of processor time");
}
std::string too_much_memory(std::uint64_t limit_bytes) {
  return not_decoded("decoding needs more than the limit of " + std::to_string(limit_bytes >> 20) + " MiB of memory");
}
std::string decoder_stopped(int signal, std::uint64_t memory_limit_bytes) {
  return not_decoded("the decoder stopped with signal " + std::to_string(signal) +
                     " (the image may need more than the limit of " + std::to_string(memory_limit_bytes >> 20) +
                     " MiB of memory, or be damaged)");
}
std::string decoder_failed(int exit_status) {
  return not_decoded("the decoder ended with status " + std::to_string(exit_status) + " without a whole answer");
}
std::string decoder_missing(std::string_view path, std::string_view why) {
  return not_decoded("the image decoder `" + std::string(path) + "` cannot be started: " + std::string(why));
}
std::string bad_answer() { return not_decoded("the decoder's answer is malformed"); }
}  // namespace decode_errors

Result<void> check_decode_size(std::uint64_t width, std::uint64_t height, const DecodeBudget& budget) {
  if (auto fits = check_image_size(width, height); !fits) return fits.failure();
  const std::uint64_t bytes = width * height * 4;
  if (budget.held > budget.limit || bytes > budget.limit - budget.held) {
    return Failure{resource_errors::too_many_held_images(budget.held, bytes, budget.limit)};
  }
  return {};
}

namespace {

bool read_u64(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::vector<std::string> decoder_arguments(const DecodeBudget& budget) {
  return {std::to_string(budget.held), std::to_string(budget.limit)};
}

Result<DecodeBudget> read_decoder_arguments(std::span<const char* const> arguments) {
  DecodeBudget budget;
  if (arguments.size() != 2 || !read_u64(arguments[0], budget.held) || !read_u64(arguments[1], budget.limit)) {
    return Failure{"usage: " + std::string(kImageDecoderName) + " HELD-BYTES LIMIT-BYTES < IMAGE"};
  }
  return budget;
}

std::string decoder_answer_ok(std::uint32_t width, std::uint32_t height) {
  return "ok " + std::to_string(width) + " " + std::to_string(height);
}

std::string decoder_answer_error(std::string_view text) {
  std::string line = "error ";
  // One line, and no longer than the client reads.
  for (char c : text) {
    if (line.size() >= kMaxDecoderAnswerLine) break;
    line += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return line;
}

Result<DecoderSize> read_decoder_answer(std::string_view line) {
  // The refusal reaches the page as text: ill-formed UTF-8 is mended, as a page's own text is.
  if (line.starts_with("error ") && line.size() > 6) return Failure{base::utf8_lossy(line.substr(6))};
  if (!line.starts_with("ok ")) return Failure{decode_errors::bad_answer()};
  const auto numbers = line.substr(3);
  const auto space = numbers.find(' ');
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  if (space == std::string_view::npos || !read_u64(numbers.substr(0, space), width) ||
      !read_u64(numbers.substr(space + 1), height) || !check_image_size(width, height)) {
    return Failure{decode_errors::bad_answer()};
  }
  return DecoderSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

std::vector<std::string> decoder_command(std::string_view helper, bool confined, const DecodeBudget& budget) {
  std::vector<std::string> command;
  if (confined) {
    // The decoder needs the system's libraries, the pixbuf loaders and fonts (SVG text) and
    // nothing else; every namespace is its own, so it reaches no network, no other process and
    // no file of the user's. The top-level links of a merged /usr resolve through their binds.
    command = {std::string(kBubblewrapPath), "--unshare-all", "--die-with-parent", "--new-session", "--ro-bind", "/usr", "/usr"};
    for (const char* path : {"/lib", "/lib64", "/bin", "/etc/ld.so.cache", "/etc/fonts", "/var/cache/fontconfig"}) {
      command.insert(command.end(), {"--ro-bind-try", path, path});
    }
    command.insert(command.end(), {"--dev", "/dev", "--ro-bind", std::string(helper), std::string(helper), "--"});
  }
  command.emplace_back(helper);
  for (auto& argument : decoder_arguments(budget)) command.push_back(std::move(argument));
  return command;
}

Failure decoder_end_failure(const DecoderEnd& end, const DecoderLimits& limits) {
  if (end.timed_out) return Failure{decode_errors::too_slow(limits.wall)};
  int signal = end.exited ? 0 : end.code;
  // bubblewrap ends with 128 + the signal that ended the decoder; the decoder's own statuses are small.
  if (end.exited && end.code > 128 && end.code < 128 + 65) signal = end.code - 128;
  if (signal == SIGXCPU || (signal == SIGKILL && end.cpu >= limits.cpu)) {
    return Failure{decode_errors::too_much_processor_time(limits.cpu)};
  }
  if (signal != 0) return Failure{decode_errors::decoder_stopped(signal, limits.memory_bytes)};
  return Failure{decode_errors::decoder_failed(end.code)};
}

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is readable or the deadline passes; false at the deadline.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{fd, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Reads what is there now into `into` (at most its size); 0 at the end, -1 after an error.
ssize_t read_some(int fd, std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t got = read(fd, into.data(), into.size());
    if (got >= 0 || errno != EINTR) return got;
  }
}

// The running helper: killed and reaped when it goes, whatever happened before.
class Helper {
 public:
  Helper(pid_t pid, base::UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper() {
    if (!reaped_) {
      kill_all();
      reap();
    }
  }

  // Waits for the end until the deadline; kills it then.
  DecoderEnd end(Clock::time_point deadline, bool timed_out) {
    if (!timed_out && pidfd_ && !wait_readable(pidfd_.get(), deadline)) timed_out = true;
    // Without a process descriptor the end cannot be awaited with a deadline: it is made.
    if (timed_out || !pidfd_) kill_all();
    DecoderEnd ended = reap();
    ended.timed_out = timed_out;
    return ended;
  }

 private:
  // The helper leads a process group of its own (bubblewrap's sandbox dies with bubblewrap).
  void kill_all() { kill(-pid_, SIGKILL); }

  DecoderEnd reap() {
    int status = 0;
    rusage usage{};
    pid_t waited;
    do {
      waited = wait4(pid_, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    reaped_ = true;
    DecoderEnd ended;
    if (waited == pid_) {
      ended.exited = WIFEXITED(status);
      ended.code = ended.exited ? WEXITSTATUS(status) : WTERMSIG(status);
      ended.cpu = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    }
    return ended;
  }

  pid_t pid_;
  base::UniqueFd pidfd_;
  bool reaped_ = false;
};

}  // namespace

Result<Image> run_image_decoder(const std::vector<std::string>& command, std::span<const std::uint8_t> bytes,
                                const DecoderLimits& limits) {
  if (command.empty()) return Failure{decode_errors::decoder_missing("", "no command")};
  // The program, and the helper itself when bubblewrap runs it: a missing helper is named as such
  // rather than as an end without an answer.
  const auto separator = std::find(command.begin(), command.end(), "--");
  const bool wrapped = separator != command.end() && separator + 1 != command.end();
  const std::string& helper_path = wrapped ? *(separator + 1) : command.front();
  for (const std::string* program : {&command.front(), &helper_path}) {
    if (access(program->c_str(), X_OK) != 0) {
      return Failure{decode_errors::decoder_missing(*program, base::os_error_text(errno))};
    }
  }
  // The input is a copy in memory that the helper reads as its standard input.
  base::UniqueFd input(memfd_create("quendal-image", MFD_CLOEXEC));
  if (!input) return Failure{decode_errors::decoder_missing(command.front(), base::os_error_text(errno))};
  if (auto wrote = base::write_full(input.get(), std::as_bytes(bytes)); wrote.error != 0) {
    return Failure{decode_errors::not_decoded(base::os_error_text(wrote.error))};
  }
  lseek(input.get(), 0, SEEK_SET);
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return Failure{decode_errors::decoder_missing(command.front(), base::os_error_text(errno))};
  base::UniqueFd from_helper(pipe_ends[0]);
  base::UniqueFd helper_output(pipe_ends[1]);
  base::UniqueFd no_output(open("/dev/null", O_WRONLY | O_CLOEXEC));

  // Everything the child touches is made before the fork: between fork and exec a child of a
  // threaded process may only make system calls.
  std::vector<char*> argv;
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  char* no_environment[] = {nullptr};
  const auto cpu_seconds = static_cast<rlim_t>(limits.cpu.count());
  const rlimit cpu{cpu_seconds, cpu_seconds + 1};  // SIGXCPU at the limit, SIGKILL a second later
  const rlimit memory{limits.memory_bytes, limits.memory_bytes};
  const rlimit no_core{0, 0};

  const auto started = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return Failure{decode_errors::decoder_missing(command.front(), base::os_error_text(errno))};
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(0, 0);
    if (setrlimit(RLIMIT_CPU, &cpu) != 0 || setrlimit(RLIMIT_DATA, &memory) != 0 || setrlimit(RLIMIT_CORE, &no_core) != 0 ||
        dup2(input.get(), 0) < 0 || dup2(helper_output.get(), 1) < 0 || dup2(no_output.get(), 2) < 0) {
      _exit(127);
    }
    close_range(3, ~0U, 0);
    execve(argv[0], argv.data(), no_environment);
    _exit(127);
  }
  Helper helper(pid, base::UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))));
  helper_output.reset();
  input.reset();
  const auto deadline = started + limits.wall;

  // The answer line, then the pixels it announces.
  std::vector<std::uint8_t> received(kMaxDecoderAnswerLine + 1);
  std::size_t have = 0;
  std::size_t newline = std::string::npos;
  bool ended = false;
  while (newline == std::string::npos && have < received.size()) {
    if (!wait_readable(from_helper.get(), deadline)) return decoder_end_failure(helper.end(deadline, true), limits);
    const ssize_t got = read_some(from_helper.get(), std::span(received).subspan(have));
    if (got <= 0) {
      ended = true;
      break;
    }
    const auto* found = std::find(received.data() + have, received.data() + have + got, '\n');
    have += static_cast<std::size_t>(got);
    if (found != received.data() + have) newline = static_cast<std::size_t>(found - received.data());
  }
  if (newline == std::string::npos) {
    if (ended && have == 0) return decoder_end_failure(helper.end(deadline, false), limits);
    return Failure{decode_errors::bad_answer()};
  }
  auto size = read_decoder_answer(std::string_view(reinterpret_cast<const char*>(received.data()), newline));
  if (!size) return size.failure();

  Image image{size->width, size->height, {}};
  const std::size_t wanted = static_cast<std::size_t>(size->width) * size->height * 4;
  const std::size_t early = have - newline - 1;
  if (early > wanted) return Failure{decode_errors::bad_answer()};
  image.rgba.resize(wanted);
  std::copy_n(received.data() + newline + 1, early, image.rgba.data());
  received = {};
  std::size_t filled = early;
  while (filled < wanted) {
    if (!wait_readable(from_helper.get(), deadline)) return decoder_end_failure(helper.end(deadline, true), limits);
    const ssize_t got = read_some(from_helper.get(), std::span(image.rgba).subspan(filled));
    if (got <= 0) {
      // The helper ended in the middle of its pixels: say why it ended.
      return decoder_end_failure(helper.end(deadline, false), limits);
    }
    filled += static_cast<std::size_t>(got);
  }
  return image;
}

}  // namespace quendal::shell
