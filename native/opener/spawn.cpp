// Detached start of launcher programs with fork, setsid and execve.
//
// The program is the grandchild of this process: the intermediate child exits at once and is
// reaped here, so the launched program is never our child, leaves no zombie and outlives us.
// Everything the children need (argument and environment vectors, the candidate executable
// paths, /dev/null) is prepared before fork: after fork in a multi-threaded process only
// async-signal-safe calls are allowed.

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/os.hpp"
#include "opener/errors.hpp"
#include "opener/launch.hpp"

namespace quendal::opener {
namespace {

// Used when the environment has no PATH; the C library's own default search path.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

// The executables tried for `program`, in order. Empty PATH entries (the working directory)
// are skipped: a link clicked in a page must not run a file that happens to lie there.
std::vector<std::string> executable_candidates(const std::string& program, const LaunchEnvironment& environment) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return {program};
  const std::string search_path = environment.find("PATH").value_or(std::string(kDefaultSearchPath));
  std::vector<std::string> candidates;
  std::size_t start = 0;
  while (start <= search_path.size()) {
    const std::size_t end = std::min(search_path.find(':', start), search_path.size());
    const std::string directory = search_path.substr(start, end - start);
    if (!directory.empty()) candidates.push_back(directory + "/" + program);
    start = end + 1;
  }
  return candidates;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the child after fork: only async-signal-safe calls from here on.
[[noreturn]] void report_and_exit(int report_fd, int code) {
  ssize_t ignored = ::write(report_fd, &code, sizeof code);
  (void)ignored;
  ::_exit(127);
}

[[noreturn]] void become_program(int null_fd, int report_fd, const std::vector<char*>& executables, char* const* argv,
                                 char* const* envp) {
  if (::setsid() < 0) report_and_exit(report_fd, errno);
  for (int stream = 0; stream <= 2; ++stream) {
    if (::dup2(null_fd, stream) < 0) report_and_exit(report_fd, errno);
  }
  // The worker thread's blocked signals and an ignored SIGPIPE would be inherited by the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // Descriptors of this process (sockets of the web engine, files) stay out of the program;
  // the report pipe is close-on-exec already and so survives until execve succeeds.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);

  // The search of execvp, over the prepared candidates: a permission error is remembered and
  // reported only when no later candidate starts.
  int error = ENOENT;
  bool denied = false;
  for (char* const* executable = executables.data(); *executable; ++executable) {
    ::execve(*executable, argv, envp);
    error = errno;
    if (error == EACCES) {
      denied = true;
    } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT) {
      break;
    }
  }
  report_and_exit(report_fd, denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

Failure os_failure(int code) { return Failure{base::os_error_text(code)}; }

}  // namespace

Result<void> start_detached(const LaunchCommand& command, const LaunchEnvironment& environment) {
  LaunchEnvironment child_environment = environment;
  for (const auto& [name, value] : command.environment) child_environment.set(name, value);

  std::vector<std::string> executables = executable_candidates(command.program, environment);
  std::vector<std::string> arguments{command.program};
  arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
  const std::vector<char*> executable_pointers = pointers_to(executables);
  const std::vector<char*> argv = pointers_to(arguments);
  const std::vector<char*> envp = pointers_to(child_environment.variables);

  base::UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_device.get() < 0) return os_failure(errno);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) < 0) return os_failure(errno);
  base::UniqueFd report_read(report[0]);
  base::UniqueFd report_write(report[1]);

  const pid_t intermediate = ::fork();
  if (intermediate < 0) return os_failure(errno);
  if (intermediate == 0) {
    const pid_t program = ::fork();
    if (program < 0) report_and_exit(report_write.get(), errno);
    if (program > 0) ::_exit(0);
    become_program(null_device.get(), report_write.get(), executable_pointers, argv.data(), envp.data());
  }

  report_write.reset();
  while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
  // End of file without a report: execve succeeded and closed the pipe.
  int code = 0;
  ssize_t received;
  do {
    received = ::read(report_read.get(), &code, sizeof code);
  } while (received < 0 && errno == EINTR);
  if (received == static_cast<ssize_t>(sizeof code)) return os_failure(code);
  return {};
}

}  // namespace quendal::opener
