#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace quendal::base {

[[noreturn]] void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace quendal::base
