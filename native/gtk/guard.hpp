#pragma once
// A fence around every callback that GTK or WebKit runs: an exception must never unwind into
// the toolkit's C frames (that ends the process). One that reaches the fence is reported on
// standard error and the callback returns its fallback value; the window lives on.

#include <exception>
#include <type_traits>
#include <utility>

namespace quendal::gtk {

// Writes one line naming `where` and the exception's text to standard error.
void report_escaped_exception(const char* where, const std::exception* error) noexcept;

template <typename Function, typename Result = std::invoke_result_t<Function&>>
  requires(!std::is_void_v<Result>)
Result guarded(const char* where, Function&& function, Result fallback = Result()) noexcept {
  try {
    return std::forward<Function>(function)();
  } catch (const std::exception& error) {
    report_escaped_exception(where, &error);
  } catch (...) {
    report_escaped_exception(where, nullptr);
  }
  return fallback;
}

template <typename Function>
  requires std::is_void_v<std::invoke_result_t<Function&>>
void guarded(const char* where, Function&& function) noexcept {
  try {
    std::forward<Function>(function)();
  } catch (const std::exception& error) {
    report_escaped_exception(where, &error);
  } catch (...) {
    report_escaped_exception(where, nullptr);
  }
}

}  // namespace quendal::gtk
