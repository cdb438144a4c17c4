#pragma once
// The web engine's helper processes seen from the outside: the engine reports the end of its
// web-content process, but not of its network process, whose end silently strands every
// download in flight. These find the helpers by their executable's name and hand out a
// descriptor that becomes readable when one ends.

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/os.hpp"

namespace quendal::shell {

// The engine's network process executable.
inline constexpr std::string_view kNetworkProcessName = "WebKitNetworkProcess";

// Every process below `root` (children, their children, …) whose executable file is named
// `executable_name`, as `proc` (the kernel's process directory) shows them now, each once. The
// parents are read one by one while processes come and go, so a pid reused meanwhile can make
// the parents read form a cycle; the walk visits each process once and ends. Never throws: it
// runs inside the toolkit's callbacks, and a directory that cannot be read further ends the walk
// with what was read.
std::vector<pid_t> descendant_processes_named(pid_t root, std::string_view executable_name,
                                              const std::filesystem::path& proc = "/proc") noexcept;

// A process descriptor for `pid` (Linux pidfd): readable once the process has ended. None when
// the process is already gone or the kernel has no pidfds.
base::UniqueFd watch_process_end(pid_t pid);

}  // namespace quendal::shell
