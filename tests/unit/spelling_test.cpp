/*
 * Checks how a locale's list of names is reduced to the languages used for spelling.
 */
#include "shell/spelling.hpp"

#include <gtest/gtest.h>

namespace quendal::shell {
namespace {

using Names = std::vector<std::string>;

// A bare language is dropped after a regional form of it: fr_CA absorbs fr, while fr alone stays.
// Lists holding just C, POSIX or nameless entries fall back to en_US.
TEST(SpellingLanguages, TheUsersLanguagesFromTheLocaleMostPreferredFirst) {
  const struct {
    Names locale;
    Names languages;
  } cases[] = {
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE"}},
      {{"fr_CA.utf8@euro", "fr_CA", "fr", "en_GB", "en", "C"}, {"fr_CA", "en_GB"}},
      {{"fr", "de", "C"}, {"fr", "de"}},  // LANGUAGE=fr:de
      {{"pt_BR", "pt_PT", "pt"}, {"pt_BR", "pt_PT"}},
      {{"C"}, {"en_US"}},
      {{"POSIX", "C.UTF-8"}, {"en_US"}},
      {{}, {"en_US"}},
      {{"", ".UTF-8", "@euro"}, {"en_US"}},
  };
  for (const auto& c : cases) EXPECT_EQ(spelling_languages(c.locale), c.languages) << ::testing::PrintToString(c.locale);
}

}  // namespace
}  // namespace quendal::shell
