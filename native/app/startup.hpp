#pragma once
// The program's start-up in its fixed order; `run` ends the process itself.

namespace quendal::app {

[[noreturn]] void run();

}  // namespace quendal::app
