// The window's own words in the user's language, read from the catalogues compiled into this
// build tree, and the texts that pages read, which stay English in every language.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/greet.hpp"
#include "base/i18n.hpp"
#include "bridge/errors.hpp"
#include "shell/downloads.hpp"
#include "shell/menu_model.hpp"
#include "shell/recovery.hpp"
#include "web/error_page.hpp"
#include "shell/resubmit.hpp"
#include "shell/window_keys.hpp"

namespace quendal {
namespace {

namespace i18n = base::i18n;

// The notice the download machine shows for `name` once it has finished.
shell::ShowNotice finished_notice(const std::string& name) {
  // Walks the machine through the shortest successful download: a name is reserved, then the
  // transfer finishes. The file name shown comes from the reserved path, so the reservation has to
  // come first.
  shell::DownloadNotice notice;
  notice.on(shell::NameReserved{"/downloads/" + name});
  const auto actions = notice.on(shell::DownloadFinished{"text/csv", "a,b\n"});
  for (const auto& action : actions) {
    // Other actions may accompany the notice, so the first ShowNotice is picked by type. It is
    // returned by value because `actions` ends with this function.
    if (const auto* shown = std::get_if<shell::ShowNotice>(&action)) return *shown;
  }
  // ASSERT macros need a void function, so the failure is recorded here and an empty notice lets
  // the caller continue to its own checks.
  ADD_FAILURE() << "no notice for " << name;
  return {};
}

// Keeps the buttons in their given order, so the comparisons below also fix which button comes
// first.
std::vector<std::string> labels_of(const shell::ShowNotice& notice) {
  std::vector<std::string> labels;
  for (const auto& button : notice.buttons) labels.push_back(button.label);
  return labels;
}

// Runs the test in `language` as a desktop session names it (LANGUAGE over a UTF-8 locale), and
// puts the process's own language back afterwards.
class InLanguage : public ::testing::Test {
 protected:
  // Runs once for the whole suite and points gettext at the build tree's catalogues; each test
  // then picks its language with `use`.
  static void SetUpTestSuite() { i18n::use_user_language(QUENDAL_LOCALE_BUILD_DIR); }

  // One language per test: gettext keeps what it has looked up until the locale itself changes.
  void use(const char* language) {
    // The variable must be set before the locale changes, or the fresh lookup would still see the
    // old value. The locale has to be other than plain "C", in which gettext ignores LANGUAGE.
    setenv("LANGUAGE", language, 1);
    // gettext looks LANGUAGE up again after every change of the locale.
    std::setlocale(LC_ALL, "C.UTF-8");
  }

  // Runs even when an ASSERT ended the test early, so a failing German test cannot leave its
  // language to the next one.
  void TearDown() override {
    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
  }
};

TEST(Fill, PutsEachValueWhereTheTranslationHasItsName) {
  EXPECT_EQ(i18n::fill("{file} heruntergeladen", {{"file", "a.csv"}}), "a.csv heruntergeladen");
  // Values are found by name, not by position: "b" is listed second but used first, and "a" fills
  // both of its places.
  EXPECT_EQ(i18n::fill("{b} then {a}, {a}", {{"a", "1"}, {"b", "2"}}), "2 then 1, 1");
  // A value is never read again as a template, and unknown names and lone braces stay.
  EXPECT_EQ(i18n::fill("{a} {x} {", {{"a", "{a}"}}), "{a} {x} {");
  EXPECT_EQ(i18n::fill("", {{"a", "1"}}), "");
}

TEST(CatalogueDirectory, BesideTheExecutableFirstThenWhereTheyWereInstalled) {
  // A fake directory check stands in for the disk, so the result depends on the paths alone.
  const std::set<std::string> existing{"/opt/q/build/share/locale"};
  const auto is_directory = [&](const std::string& path) { return existing.count(path) > 0; };
  // From /opt/q/build/bin/quendal the search steps out of bin to /opt/q/build/share/locale, which
  // exists here and wins.
  EXPECT_EQ(i18n::catalogue_directory("/opt/q/build/bin/quendal", "/usr/share/locale", is_directory),
            "/opt/q/build/share/locale");
  // /usr/local/share/locale is not in the set, so the installed directory is the answer. It is not
  // in the set either, which shows that the fallback is returned even if it does not exist.
  EXPECT_EQ(i18n::catalogue_directory("/usr/local/bin/quendal", "/usr/share/locale", is_directory), "/usr/share/locale");
  // An empty executable path offers nothing to look beside.
  EXPECT_EQ(i18n::catalogue_directory("", "/usr/share/locale", is_directory), "/usr/share/locale");
}

TEST_F(InLanguage, GermanFindBarCountNoticeAndMenuItems) {
  use("de");
  EXPECT_EQ(shell::find_match_text(0), "Keine Treffer");
  // "Treffer" is the same word in singular and plural, so these two lines cannot tell the plural
  // forms apart; the French test does.
  EXPECT_EQ(shell::find_match_text(1), "1 Treffer");
  EXPECT_EQ(shell::find_match_text(3), "3 Treffer");
  // One more than the limit stands for "more than the limit": the text names 1000, not the number
  // passed in.
  EXPECT_EQ(shell::find_match_text(shell::kFindMatchLimit + 1), "Mehr als 1000 Treffer");
  const auto notice = finished_notice("invoices.csv");
  EXPECT_EQ(notice.text, "invoices.csv heruntergeladen");
  EXPECT_EQ(labels_of(notice), (std::vector<std::string>{"Öffnen", "Im Ordner zeigen"}));

  // The star opens the result; `copy` is still a handle to the item and is dereferenced again when
  // its shown text is asked for.
  const auto copy = *shell::predefined_item("Copy", std::nullopt);
  EXPECT_EQ(shell::shown_menu_text(*copy), "Kopieren");
  EXPECT_EQ(copy->text, "Copy") << "a page reads the item's text as the shell defines it";
  // About takes its data as an object, and the name in it is put into the translated label as it
  // is.
  const auto about = *shell::predefined_item(nlohmann::json{{"About", {{"name", "Quendal"}}}}, std::nullopt);
  EXPECT_EQ(shell::shown_menu_text(*about), "Über Quendal");
  EXPECT_EQ(about->text, "About Quendal");
  // A text a page gave is the page's, in its own language.
  const auto named = *shell::predefined_item("Copy", std::string("Copy"));
  EXPECT_EQ(shell::shown_menu_text(*named), "Copy");
}

TEST_F(InLanguage, GermanQuestionBeforeAFormIsSentAgain) {
  use("de");
  // Words are looked up when asked for, so `use` has to run before this call.
  const auto words = shell::resubmit_words();
  EXPECT_EQ(words.question, "Das Formular erneut senden?");
  EXPECT_EQ(words.send_again, "Erneut senden");
  EXPECT_EQ(words.cancel, "Abbrechen");
}

TEST_F(InLanguage, GermanErrorPageKeepsItsKindAndAddress) {
  use("de");
  // The address goes into the detail with its port, while the title stays general.
  const auto text = shell::error_page_text(shell::LoadFault::Unreachable, "erp.example.com:8443");
  EXPECT_EQ(text.title, "Der ERP-Server ist nicht erreichbar");
  EXPECT_EQ(text.detail,
            "Quendal konnte keine Verbindung zu erp.example.com:8443 herstellen. Der Server ist vielleicht nicht in "
            "Betrieb, oder dieser Computer ist offline.");
  EXPECT_EQ(text.action, "Erneut versuchen");
  EXPECT_EQ(text.kind, "unreachable") << "the kind is a stable word, not a text";
  // A page outside the ERP gets its own wording and a way back, so the ERP's login address is
  // passed as well.
  const auto other = shell::other_host_page_text(shell::LoadFault::TimedOut, "elsewhere.example",
                                                 "https://erp.example.com/login");
  EXPECT_EQ(other.title, "Diese Seite ist nicht erreichbar");
  EXPECT_EQ(other.detail, "elsewhere.example antwortet nicht. Diese Seite gehört nicht zum ERP.");
  EXPECT_EQ(other.back, "Zurück zum ERP");
  EXPECT_EQ(other.back_url, "https://erp.example.com/login");

  const auto page = shell::render_error_page(web::error_page_template(), text, "erp.example.com:8443",
                                             "https://erp.example.com:8443/login");
  // The renderer is handed no separate language argument, yet the page must declare the language
  // its words are in.
  EXPECT_NE(page.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(page.find("<p>Server: <span class=\"host\""), std::string::npos);
  EXPECT_NE(page.find("<h1 id=\"recovery-title\">Der ERP-Server ist nicht erreichbar</h1>"), std::string::npos);
  EXPECT_NE(page.find("data-url=\"https://erp.example.com:8443/login\""), std::string::npos);
  // A "{{" left in the page would be a template slot that nothing filled.
  EXPECT_EQ(page.find("{{"), std::string::npos);
}

TEST_F(InLanguage, FrenchErrorPage) {
  use("fr");
  const auto text = shell::error_page_text(shell::LoadFault::Other, "erp.example.com");
  EXPECT_EQ(text.title, "La page n'a pas pu être chargée");
  EXPECT_EQ(text.detail, "La page de erp.example.com n'a pas pu être chargée.");
  const auto page = shell::render_error_page(web::error_page_template(), text, "erp.example.com", "https://erp.example.com/");
  EXPECT_NE(page.find("<html lang=\"fr\">"), std::string::npos);
  // French sets a space before the colon, so the colon has to belong to the translated label and
  // not to the template.
  EXPECT_NE(page.find("<p>Serveur : <span"), std::string::npos);
}

TEST_F(InLanguage, FrenchPluralsFollowFrenchRules) {
  use("fr");
  // Zero has a sentence of its own. French counts 0 as singular, so the plural rule alone would
  // have produced "0 résultat".
  EXPECT_EQ(shell::find_match_text(0), "Aucun résultat");
  EXPECT_EQ(shell::find_match_text(1), "1 résultat");
  EXPECT_EQ(shell::find_match_text(2), "2 résultats");
  EXPECT_EQ(finished_notice("a.pdf").text, "a.pdf téléchargé");
}

TEST_F(InLanguage, AnUnknownLanguageIsEnglish) {
  // No catalogue exists for this code, so gettext hands back the English source texts, and the
  // page must then declare "en".
  use("xx");
  EXPECT_EQ(shell::find_match_text(0), "No matches");
  EXPECT_EQ(shell::find_match_text(2), "2 matches");
  EXPECT_EQ(finished_notice("a.pdf").text, "Downloaded a.pdf");
  EXPECT_EQ(labels_of(finished_notice("a.pdf")), (std::vector<std::string>{"Open", "Show in folder"}));
  EXPECT_EQ(shell::shown_menu_text(**shell::predefined_item("Copy", std::nullopt)), "Copy");
  EXPECT_EQ(shell::resubmit_words().send_again, "Send again");
  const auto page = shell::render_error_page(
      web::error_page_template(), shell::error_page_text(shell::LoadFault::Unreachable, "erp.example.com"),
      "erp.example.com", "https://erp.example.com/login");
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("<h1 id=\"recovery-title\">The ERP server cannot be reached</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p>Server: <span"), std::string::npos);
}

// What pages and scripts read is fixed text: a German desk answers exactly what an English one does.
TEST_F(InLanguage, PageVisibleTextsAreTheSameInGerman) {
  use("de");
  // Without this guard the English answers below would also pass when no German catalogue was
  // loaded, and the test would prove nothing. ASSERT stops the test there.
  ASSERT_EQ(shell::find_match_text(0), "Keine Treffer") << "the German catalogue is not in use";
  EXPECT_EQ(bridge::errors::not_allowed_by_acl("greet"), "Command greet not allowed by ACL");
  EXPECT_EQ(bridge::errors::command_not_found("nope"), "Command nope not found");
  EXPECT_EQ(app::greeting_for("Ada"), "Hello, Ada! You've been greeted from C++!");
}

}  // namespace
}  // namespace quendal
