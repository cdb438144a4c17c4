// A blocking question asked on a thread of its own: the asker has the answer when it comes in time,
// and nothing, at the deadline, when the question hangs.
#include "base/bounded_answer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

namespace quendal::base {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(BoundedAnswer, GivesTheAnswerThatComesInTimeAndNothingAtTheDeadlineOtherwise) {
  enum class Question { Answers, AnswersNothing, Hangs };
  struct Case {
    const char* name;
    Question question;
    std::optional<int> answer;
  };
  const Case cases[] = {
      {"an answer", Question::Answers, 2},
      {"a failed question", Question::AnswersNothing, std::nullopt},
      {"a question that hangs past the deadline", Question::Hangs, std::nullopt},
  };
  constexpr milliseconds kTimeout{300};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> released;
    auto release = released.get_future().share();
    std::promise<Clock::time_point> given;
    auto given_deadline = given.get_future();
    const auto asked = Clock::now();
    BoundedAnswer<int> answer(asked + kTimeout, [&given, release, question = c.question](Clock::time_point deadline) {
      given.set_value(deadline);
      if (question == Question::Hangs) release.wait();
      return question == Question::Answers ? std::optional<int>(2) : std::nullopt;
    });
    const auto answered = answer.wait();
    const auto waited = Clock::now() - asked;
    released.set_value();  // the hanging question's thread ends after the asker stopped waiting

    EXPECT_EQ(answered, c.answer);
    EXPECT_EQ(given_deadline.get(), asked + kTimeout);
    if (c.question == Question::Hangs) {
      EXPECT_GE(waited, kTimeout);
      // The bound under a loaded machine: the wait ends at the deadline, not when the question does.
      EXPECT_LT(waited, kTimeout + std::chrono::seconds(3));
    }
    EXPECT_EQ(answer.wait(), std::nullopt) << "an answer is taken once";
  }
}

TEST(BoundedAnswer, MillisecondsLeftRoundUpAndNeverFallBelowOne) {
  const auto now = Clock::now();
  struct Case {
    Clock::duration left;
    int milliseconds;
  };
  const Case cases[] = {
      {std::chrono::seconds(5), 5000},
      {std::chrono::microseconds(1500200), 1501},
      {std::chrono::microseconds(1), 1},
      {Clock::duration::zero(), 1},
      {-std::chrono::seconds(2), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(milliseconds_until(now + c.left, now), c.milliseconds)
        << std::chrono::duration_cast<std::chrono::microseconds>(c.left).count() << " µs";
  }
}

}  // namespace
}  // namespace quendal::base
