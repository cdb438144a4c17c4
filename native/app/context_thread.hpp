#pragma once
// Building the compiled context on a thread of its own, as start-up requires.

#include <functional>
#include <memory>

#include "app/config.hpp"

namespace quendal::app {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "build-context";  // at most 15 bytes
inline constexpr const char* kContextFailedLine = "the generated context failed during creation\n";

using ContextBuilder = std::function<Result<std::shared_ptr<const CompiledContext>>()>;

// Runs `build` on a thread with an 8 MiB stack and joins it. A thread that cannot be created
// ends the process through base::fatal; a build that fails or throws ends it with exactly
// kContextFailedLine on standard error and status 101.
std::shared_ptr<const CompiledContext> build_context_on_thread(const ContextBuilder& build);

}  // namespace quendal::app
