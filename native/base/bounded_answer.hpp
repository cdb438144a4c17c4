#pragma once
// A blocking question asked on a thread of its own, so that the one who asks waits for the answer
// only until a fixed deadline: a question that hangs (a service that never replies, a bus that
// never finishes the handshake) holds its own thread, never the asker's. The question is given
// the deadline, so that its own time-outs end near it and the thread does not linger long.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace quendal::base {

template <typename T>
class BoundedAnswer {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `question` (callable as std::optional<T>(Clock::time_point deadline)) on a detached
  // thread; the answer is awaited until `deadline`. A thread that cannot be started leaves no
  // answer at all.
  template <typename Question>
  BoundedAnswer(Clock::time_point deadline, Question question) : deadline_(deadline) {
    auto promise = std::make_shared<std::promise<std::optional<T>>>();
    answer_ = promise->get_future();
    try {
      std::thread([promise, question = std::move(question), deadline]() mutable {
        promise->set_value(question(deadline));
      }).detach();
    } catch (const std::system_error&) {
      promise->set_value(std::nullopt);
    }
  }

  // The answer, waiting at most until the deadline: nothing when the question failed or had not
  // been answered by then. Once taken, later calls give nothing.
  std::optional<T> wait() {
    if (!answer_.valid()) return std::nullopt;
    if (answer_.wait_until(deadline_) != std::future_status::ready) {
      answer_ = {};
      return std::nullopt;
    }
    return answer_.get();
  }

  Clock::time_point deadline() const { return deadline_; }

 private:
  Clock::time_point deadline_;
  std::future<std::optional<T>> answer_;
};

// What is left of a time-out that ends at `deadline`, in whole milliseconds and never below 1
// (a time-out of 0 or less means "the default" or "forever" to most blocking calls).
inline int milliseconds_until(std::chrono::steady_clock::time_point deadline,
                              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return left < 1 ? 1 : left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

}  // namespace quendal::base
