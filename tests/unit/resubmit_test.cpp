// When a form may be sent again: the question, when it is asked and its words.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/resubmit.hpp"

namespace quendal::shell {
namespace {

TEST(ResubmitQuestion, OnlyANavigationThatSendsAFormAgainIsAskedAbout) {
  using Kind = NavigationKind;
  const struct {
    Kind kind;
    bool posts;
    bool asks;
  } cases[] = {
      {Kind::form_resubmitted, true, true},  {Kind::form_resubmitted, false, true},
      {Kind::back_forward, true, true},      {Kind::reload, true, true},
      {Kind::back_forward, false, false},    {Kind::reload, false, false},
      {Kind::form_submitted, true, false},   {Kind::link_clicked, false, false},
      {Kind::other, true, false},            {Kind::other, false, false},
  };
  for (const auto& c : cases) {
    ResubmitQuestion question;
    EXPECT_EQ(question.navigation(c.kind, c.posts), c.asks ? ResubmitTurn::ask : ResubmitTurn::go_on)
        << static_cast<int>(c.kind) << " posts " << c.posts;
  }
}

// After the page's process ended, the engine's reload of the page comes as "other": it asks when
// it posts. Only the first navigation after the end counts so.
TEST(ResubmitQuestion, TheFirstLoadAfterThePagesProcessEndedAsksWhenItPosts) {
  using Kind = NavigationKind;
  const struct {
    Kind kind;
    bool posts;
    bool asks;
  } cases[] = {
      {Kind::other, true, true},          {Kind::other, false, false},
      {Kind::reload, true, true},         {Kind::back_forward, true, true},
      {Kind::form_submitted, true, false}, {Kind::link_clicked, false, false},
  };
  for (const auto& c : cases) {
    ResubmitQuestion question;
    question.page_ended();
    EXPECT_EQ(question.navigation(c.kind, c.posts), c.asks ? ResubmitTurn::ask : ResubmitTurn::go_on)
        << static_cast<int>(c.kind) << " posts " << c.posts;
  }
  ResubmitQuestion question;
  question.page_ended();
  EXPECT_EQ(question.navigation(Kind::link_clicked, false), ResubmitTurn::go_on);
  EXPECT_EQ(question.navigation(Kind::other, true), ResubmitTurn::go_on) << "a second navigation after the end";
}

TEST(ResubmitQuestion, OneQuestionAtATime) {
  ResubmitQuestion question;
  EXPECT_EQ(question.navigation(NavigationKind::form_resubmitted, true), ResubmitTurn::ask);
  EXPECT_TRUE(question.open());
  EXPECT_EQ(question.navigation(NavigationKind::back_forward, true), ResubmitTurn::refuse);
  EXPECT_EQ(question.navigation(NavigationKind::reload, false), ResubmitTurn::go_on);
  question.answered();
  EXPECT_FALSE(question.open());
  EXPECT_EQ(question.navigation(NavigationKind::form_resubmitted, true), ResubmitTurn::ask);
}

TEST(ResubmitQuestion, TheWordsSayTheFormGoesAgainAndNameBothButtons) {
  const auto words = resubmit_words();
  EXPECT_EQ(words.send_again, "Send again");
  EXPECT_EQ(words.cancel, "Cancel");
  EXPECT_NE(words.explanation.find("sends the form again"), std::string_view::npos);
  EXPECT_NE(words.explanation.find("repeat"), std::string_view::npos);
}

}  // namespace
}  // namespace quendal::shell
