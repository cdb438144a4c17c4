#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace quendal::base {

[[noreturn]] void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(nullptr);
  // Ends at once, without the exit handlers and static destructors: a worker may be inside the
  // dynamic loader (a GIO module loading at start), and tearing the libraries down beside it
  // aborts the process instead of ending it with the status.
  std::_Exit(101);
}

}  // namespace quendal::base
