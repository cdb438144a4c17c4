// When a form may be sent again: the question, when it is asked and its words.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/resubmit.hpp"

namespace quendal::shell {
namespace {

// A navigation is asked about when it sends a form again. After the page's process ended, the
// engine's reload of the page comes as "other": it asks when it posts. Only the first navigation
// after the end counts so.
TEST(ResubmitQuestion, OnlyANavigationThatSendsAFormAgainIsAskedAbout) {
  using Kind = NavigationKind;
  const struct {
    bool after_page_ended;
    Kind kind;
    bool posts;
    bool asks;
  } cases[] = {
      {false, Kind::form_resubmitted, true, true}, {false, Kind::form_resubmitted, false, true},
      {false, Kind::back_forward, true, true},     {false, Kind::reload, true, true},
      {false, Kind::back_forward, false, false},   {false, Kind::reload, false, false},
      {false, Kind::form_submitted, true, false},  {false, Kind::link_clicked, false, false},
      {false, Kind::other, true, false},           {false, Kind::other, false, false},
      {true, Kind::other, true, true},             {true, Kind::other, false, false},
      {true, Kind::reload, true, true},            {true, Kind::back_forward, true, true},
      {true, Kind::form_submitted, true, false},   {true, Kind::link_clicked, false, false},
  };
  for (const auto& c : cases) {
    ResubmitQuestion question;
    if (c.after_page_ended) question.page_ended();
    EXPECT_EQ(question.navigation(c.kind, c.posts), c.asks ? ResubmitTurn::ask : ResubmitTurn::go_on)
        << (c.after_page_ended ? "after the end, " : "") << static_cast<int>(c.kind) << " posts " << c.posts;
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
