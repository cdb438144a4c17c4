#include <csignal>

#include "app/startup.hpp"

namespace {

// Before main: a write to a closed pipe fails with an error instead of killing the process.
[[gnu::constructor]] void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace

int main() { quendal::app::run(); }
