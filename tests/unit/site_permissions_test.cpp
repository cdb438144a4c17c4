/*
 * Checks who may show notifications and how the user's answers are decided, stored, read back and
 * passed on. The answers live in a NotificationChoices, a map from origin to allow or block, which
 * the decision functions consult and the file functions turn into lines of text and back. The file
 * tests work in temporary directories and cover both damaged text and unsuitable files. The last
 * test steps through the question put to the user, where several requests can wait for one answer.
 */
#include "shell/site_permissions.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "opener_test_support.hpp"

namespace quendal::shell {
namespace {

using namespace std::string_literals;

constexpr const char* kErp = "https://erp.example.com";
constexpr const char* kOther = "https://other.example.com";

// Uses EXPECT because an ASSERT cannot be used in a function that returns a value. set returns
// false for an origin that may not be stored, so a mistyped test origin is reported here and not
// as a puzzling result later.
NotificationChoices choices_of(std::initializer_list<std::pair<std::string, NotificationChoice>> entries) {
  NotificationChoices choices;
  for (const auto& [origin, choice] : entries) EXPECT_TRUE(choices.set(origin, choice)) << origin;
  return choices;
}

// Three things must hold before a stored answer counts: the kind is notifications, the page's
// origin equals the ERP's, and that origin is a real one. Scheme and port are part of the
// comparison. The "null" and empty rows have equal origins on both sides and are still denied, so
// equality alone is not enough.
TEST(SitePermissions, OnlyTheErpOriginMayAskAndOnlyForNotifications) {
  using K = PermissionKind;
  using T = PermissionTurn;
  const auto none = NotificationChoices{};
  const auto allowed = choices_of({{kErp, NotificationChoice::allow}});
  const auto blocked = choices_of({{kErp, NotificationChoice::block}});
  // A stored answer for another site never lets it in.
  const auto other_allowed = choices_of({{kOther, NotificationChoice::allow}});
  const struct {
    const char* name;
    PermissionKind kind;
    const char* page;
    const char* erp;
    // A reference, so the choices are named locals above that live as long as the table.
    const NotificationChoices& choices;
    PermissionTurn expected;
  } cases[] = {
      {"the ERP asks first", K::notifications, kErp, kErp, none, T::ask},
      {"the ERP was allowed", K::notifications, kErp, kErp, allowed, T::allow},
      {"the ERP was blocked", K::notifications, kErp, kErp, blocked, T::deny},
      {"another site", K::notifications, kOther, kErp, none, T::deny},
      {"another site stored as allowed", K::notifications, kOther, kErp, other_allowed, T::deny},
      {"the ERP on another port", K::notifications, "https://erp.example.com:8443", kErp, allowed, T::deny},
      {"the ERP over plain HTTP", K::notifications, "http://erp.example.com", kErp, allowed, T::deny},
      {"a window without an ERP origin", K::notifications, "null", "null", none, T::deny},
      {"an empty ERP origin", K::notifications, "", "", none, T::deny},
      {"location", K::geolocation, kErp, kErp, allowed, T::deny},
      {"camera and microphone", K::user_media, kErp, kErp, allowed, T::deny},
      {"device lists", K::device_info, kErp, kErp, allowed, T::deny},
      {"pointer lock", K::pointer_lock, kErp, kErp, allowed, T::deny},
      {"media keys", K::media_key_system, kErp, kErp, allowed, T::deny},
      {"clipboard", K::clipboard, kErp, kErp, allowed, T::deny},
      {"website data of another site", K::website_data_access, kErp, kErp, allowed, T::deny},
      {"media plug-ins", K::media_plugins, kErp, kErp, allowed, T::deny},
      {"a kind added later", K::unknown, kErp, kErp, allowed, T::deny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(permission_turn(c.kind, c.page, c.erp, c.choices), c.expected) << c.name;
  }
}

// The states mirror the turns of a request: ask reads as prompt, allow as granted and deny as
// denied. Names other than notifications, the empty one included, read as denied, so a page is not
// told that it could ask for something it would be refused.
TEST(SitePermissions, PermissionStatesFollowTheRequestsAnswers) {
  const auto allowed = choices_of({{kErp, NotificationChoice::allow}});
  const auto blocked = choices_of({{kErp, NotificationChoice::block}});
  const struct {
    const char* name;
    const char* page;
    // Some rows bind this to a temporary. Brace initialisation of the aggregate extends the
    // temporary's life to that of the array; with parentheses it would dangle.
    const NotificationChoices& choices;
    const char* expected;
  } cases[] = {
      {"notifications", kErp, NotificationChoices{}, "prompt"},
      {"notifications", kErp, allowed, "granted"},
      {"notifications", kErp, blocked, "denied"},
      {"notifications", kOther, NotificationChoices{}, "denied"},
      {"geolocation", kErp, allowed, "denied"},
      {"camera", kErp, allowed, "denied"},
      {"microphone", kErp, NotificationChoices{}, "denied"},
      {"", kErp, allowed, "denied"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(permission_state(c.name, c.page, kErp, c.choices), c.expected) << c.name << " from " << c.page;
  }
}

// An origin has one accepted spelling, so that comparing texts is enough to find its entry. A
// default port, upper case, a trailing slash, a path, a query or a user name is refused rather
// than normalised. The row with a NUL needs the s suffix: as a plain literal the text would end at
// the NUL and look like a good origin.
TEST(SitePermissions, OnlyCanonicalWebOriginsAreStored) {
  const struct {
    std::string text;
    bool storable;
  } cases[] = {
      {"https://erp.example.com", true},
      {"http://127.0.0.1:8080", true},
      {"https://127.0.0.1:8443", true},
      {"https://[::1]:8443", true},
      {"https://erp.example.com:443", false},  // the default port is not written
      {"https://ERP.example.com", false},
      {"https://erp.example.com/", false},
      {"https://erp.example.com/login", false},
      {"https://erp.example.com?x", false},
      {"https://user@erp.example.com", false},
      {"quendal://localhost", false},
      {"file:///etc", false},
      {"data:text/html,x", false},
      {"null", false},
      {"", false},
      {"https://erp.example.com\0.evil"s, false},
      {"https://erp.example.com evil", false},
      {"https://erp.example.com\t", false},
      {"https://" + std::string(300, 'a') + ".com", false},
      {"https://\xc3\xa9rp.example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(storable_origin(c.text), c.storable) << c.text;
}

// Lines are judged one by one: a bad one is skipped and the good ones around it still count. Block
// beats allow for the same origin in either order. Size is the exception, since a file that is too
// large gives no answers at all, even though its first line is good.
TEST(SitePermissions, TheAnswersFileIsReadDefensively) {
  const std::string allow = "allow https://erp.example.com\n";
  const std::string block = "block https://erp.example.com\n";
  const struct {
    const char* name;
    std::string text;
    std::optional<NotificationChoice> erp;  // what the ERP's entry reads as
    std::size_t origins;
  } cases[] = {
      {"empty", "", std::nullopt, 0},
      {"allowed", allow, NotificationChoice::allow, 1},
      {"blocked", block, NotificationChoice::block, 1},
      {"the last line without its end", "allow https://erp.example.com", NotificationChoice::allow, 1},
      {"carriage returns", "allow https://erp.example.com\r\n", NotificationChoice::allow, 1},
      {"comments and blank lines", "# answers\n\n" + allow, NotificationChoice::allow, 1},
      {"block wins, before", block + allow, NotificationChoice::block, 1},
      {"block wins, after", allow + block, NotificationChoice::block, 1},
      {"another site beside the ERP", allow + "block https://other.example.com\n", NotificationChoice::allow, 2},
      {"an unknown word", "grant https://erp.example.com\n", std::nullopt, 0},
      {"upper case word", "ALLOW https://erp.example.com\n", std::nullopt, 0},
      {"two spaces", "allow  https://erp.example.com\n", std::nullopt, 0},
      {"a path after the origin", "allow https://erp.example.com/login\n", std::nullopt, 0},
      {"a trailing space", "allow https://erp.example.com \n", std::nullopt, 0},
      {"a NUL in the origin", "allow https://erp.example.com\0x\n"s, std::nullopt, 0},
      {"a NUL alone before a good line", "\0\n"s + allow, NotificationChoice::allow, 1},
      // A cut-off line may name another site, never the ERP.
      {"a cut-off line", "allow https://erp.exa", std::nullopt, 1},
      {"a line cut in its word", "allo", std::nullopt, 0},
      {"binary garbage then a good line", "\x01\xff\xfe garbage\n" + allow, NotificationChoice::allow, 1},
      {"another scheme", "allow quendal://localhost\n", std::nullopt, 0},
      {"a file too large", allow + std::string(kMaxNotificationChoicesFile, '#'), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto choices = read_notification_choices(c.text);
    EXPECT_EQ(choices.of(kErp), c.erp) << c.name;
    EXPECT_EQ(choices.all().size(), c.origins) << c.name;
  }

  // 101 good lines, more than the reader keeps. They come to 3320 bytes, below the 4096 at which
  // the whole file would be ignored, so it is the limit on origins that is tested.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "allow https://site" + std::to_string(i) + ".example.com\n";
  many += allow;
  const auto full = read_notification_choices(many);
  EXPECT_EQ(full.all().size(), NotificationChoices::kMaxOrigins) << "a file of many sites is read only in part";
}

// Other stored sites are left out even when they were allowed. An ERP origin without an entry, or
// "null", gives two empty lists, not the answers of somebody else.
TEST(SitePermissions, TheEngineIsToldOnlyTheErpOriginsAnswer) {
  const auto both = choices_of({{kErp, NotificationChoice::allow}, {kOther, NotificationChoice::allow}});
  EXPECT_EQ(engine_notification_origins(both, kErp), (EngineNotificationOrigins{{kErp}, {}}));
  const auto blocked = choices_of({{kErp, NotificationChoice::block}, {kOther, NotificationChoice::allow}});
  EXPECT_EQ(engine_notification_origins(blocked, kErp), (EngineNotificationOrigins{{}, {kErp}}));
  EXPECT_EQ(engine_notification_origins(both, "https://third.example.com"), EngineNotificationOrigins{});
  EXPECT_EQ(engine_notification_origins(both, "null"), EngineNotificationOrigins{});
}

TEST(SitePermissions, WrittenAnswersReadBackTheSame) {
  const auto choices = choices_of({{kErp, NotificationChoice::allow}, {kOther, NotificationChoice::block}});
  const auto text = notification_choices_text(choices);
  // Skips the first line of the text, which holds no answer. The round trip below also shows that
  // the reader passes over it.
  EXPECT_EQ(text.substr(text.find('\n') + 1), "allow https://erp.example.com\nblock https://other.example.com\n");
  EXPECT_EQ(read_notification_choices(text), choices);
  NotificationChoices refused;
  // A refused origin must leave the choices as they were, not half added.
  EXPECT_FALSE(refused.set("https://erp.example.com/login", NotificationChoice::allow));
  EXPECT_TRUE(refused.all().empty());
}

// Uses lstat so that a link would be reported by its own mode and not by its target's. The mask
// drops the file type and keeps the permission bits together with setuid, setgid and sticky.
mode_t mode_of(const std::filesystem::path& path) {
  // Zeroed, so that a failed lstat gives mode 0 instead of leftover memory.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(SitePermissions, AnswersAreStoredPrivatelyAndAtomically) {
  opener_test::TempDir temp;
  const std::string directory = temp.path().string();
  // A missing file is a success with no entries, unlike an unsuitable file, which is an error.
  ASSERT_TRUE(load_notification_choices(directory)) << "no file yet is no answer";
  EXPECT_TRUE(load_notification_choices(directory)->all().empty());

  // A temporary file left by a crash, and a world-readable answers file from elsewhere.
  std::ofstream(temp.path() / "notification-permissions.new") << "block https://erp.example.com\n";
  // The stream is a temporary and closes at the end of the statement, so the content is written
  // before the mode is changed and the file is read.
  std::ofstream(temp.path() / "notification-permissions") << "# old\n";
  ::chmod((temp.path() / "notification-permissions").c_str(), 0644);

  const auto choices = choices_of({{kErp, NotificationChoice::allow}});
  // The leftover .new file must neither block the write nor survive it, and the answers file must
  // end up as 0600 although it was 0644 before.
  ASSERT_TRUE(store_notification_choices(directory, choices));
  EXPECT_EQ(mode_of(temp.path() / "notification-permissions"), 0600u);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "notification-permissions.new"));
  const auto loaded = load_notification_choices(directory);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, choices);

  // A failed sync renames nothing: the old answers stay whole.
  const auto blocked = choices_of({{kErp, NotificationChoice::block}});
  // The third argument stands in for the sync call. The plus turns the lambda into a plain
  // function pointer, and returning -1 with errno set is how fsync reports a failure.
  const auto failed = store_notification_choices(directory, blocked, +[](int) {
    errno = EIO;
    return -1;
  });
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("could not write " + directory + "/notification-permissions"), std::string::npos)
      << failed.error();
  // Still the allow stored before, not the block whose write failed. This holds because the new
  // text goes to its own file and takes the old one's place only after the sync.
  EXPECT_EQ(*load_notification_choices(directory), choices);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "notification-permissions.new"));
}

// Here loading must return an error, not an empty set of answers. The FIFO has no writer, so a
// load that opened it in the ordinary blocking way would hang the test instead of failing it.
TEST(SitePermissions, AnAnswersFileThatIsNotPlainlyOursIsIgnored) {
  const std::string allow = "allow https://erp.example.com\n";
  const struct {
    const char* name;
    // Puts the unsuitable thing at the given path, where the answers file is expected.
    std::function<void(const std::filesystem::path&)> make;
    const char* says;
  } cases[] = {
      {"a link to answers elsewhere",
       [&](const std::filesystem::path& file) {
         // The target is a regular file with a valid answer, so the link is the one thing wrong.
         // The expected text is the message for ELOOP, which open gives for a link under
         // O_NOFOLLOW.
         std::ofstream(file.string() + ".target") << allow;
         std::filesystem::create_symlink(file.string() + ".target", file);
       },
       "Too many levels of symbolic links"},
      {"a FIFO", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "not a regular file"},
      {"a directory", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); },
       "not a regular file"},
      {"a file too large",
       [&](const std::filesystem::path& file) {
         // Starts with a good line, to show that an oversized file is refused whole and not read
         // up to the limit.
         std::ofstream(file) << allow << std::string(kMaxNotificationChoicesFile, '#');
       },
       "larger than 4096 bytes"},
  };
  for (const auto& c : cases) {
    // A new directory per case, so that what one case made is not in the way of the next.
    opener_test::TempDir temp;
    c.make(temp.path() / "notification-permissions");
    const auto loaded = load_notification_choices(temp.path().string());
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_NE(loaded.error().find(c.says), std::string::npos) << c.name << ": " << loaded.error();
  }
}

// The body is escaped because notification servers may read it as markup: the page's tags must
// appear as text and not as bold type.
TEST(SitePermissions, APagesNotificationReachesTheDesktopAsText) {
  const auto shown = desktop_notification("Quendal ERP", "com.quendal.erp", "Export ready", "<b>invoices</b> & more");
  EXPECT_EQ(shown, (DesktopNotification{"Quendal ERP", "com.quendal.erp", "com.quendal.erp", "Export ready",
                                        "&lt;b&gt;invoices&lt;/b&gt; &amp; more", "Open"}));

  // Exactly as long as the limit; the two characters added to it below are the ones cut off.
  const std::string long_title(kMaxNotificationSummary, 'x');
  EXPECT_EQ(desktop_notification("a", "b", long_title + "yz", "").summary, long_title);
  // Cut at a character, never inside one; bytes that are not UTF-8 are replaced.
  const std::string umlauts = std::string(kMaxNotificationBody - 1, 'x') + "\xc3\xa4\xc3\xa4";
  // The limit counts characters, not bytes: limit - 1 letters and one two-byte umlaut are limit
  // characters in limit + 1 bytes, and the second umlaut is dropped whole.
  EXPECT_EQ(desktop_notification("a", "b", "", umlauts).body, std::string(kMaxNotificationBody - 1, 'x') + "\xc3\xa4");
  // The byte 0xff cannot occur in UTF-8 and becomes U+FFFD, which is ef bf bd.
  EXPECT_EQ(desktop_notification("a", "b", "bad \xff", "").summary, "bad \xef\xbf\xbd");
}

// The question of one view, step by step: a request asks ("a" or "b" its origin), a response
// answers, a document that goes refuses.
TEST(SitePermissions, OneQuestionAnswersTheRequestsOfTheOriginThatAsked) {
  // One event in the life of a question, with what is expected around it. The origin matters for
  // ask steps only, response and choice for respond steps only; elsewhere the rows fill them with
  // {}.
  struct Step {
    enum { ask, respond, document_gone } kind;
    const char* origin = nullptr;
    QuestionResponse response = QuestionResponse::other;
    // Expected when a request from this origin would find others of another origin waiting, which
    // must be refused first so that one answer does not serve two sites.
    bool refuses_waiting = false;                // before a request waits
    std::optional<NotificationChoice> choice{};  // of a response
    // Goes up by one with each request and drops to 0 with an answer or a refusal; a response that
    // is no answer leaves it as it is.
    std::size_t waiting = 0;                     // after the step
  };
  using enum QuestionResponse;
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"asked twice before the user chose: one answer for both",
       {{Step::ask, kErp, {}, false, {}, 1},
        {Step::ask, kErp, {}, false, {}, 2},
        {Step::respond, nullptr, allow, false, NotificationChoice::allow, 0}}},
      {"another document asks: those waiting are refused first",
       {{Step::ask, kErp, {}, false, {}, 1},
        {Step::ask, kOther, {}, true, {}, 1},
        {Step::respond, nullptr, block, false, NotificationChoice::block, 0}}},
      {"a response that is no answer leaves the question open",
       {{Step::ask, kErp, {}, false, {}, 1},
        {Step::respond, nullptr, other, false, std::nullopt, 1},
        {Step::respond, nullptr, allow, false, NotificationChoice::allow, 0}}},
      {"after the document went, another origin asks afresh",
       {{Step::ask, kErp, {}, false, {}, 1},
        {Step::document_gone, nullptr, {}, false, {}, 0},
        {Step::ask, kOther, {}, false, {}, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotificationQuestion question;
    // The origin the question should report. It changes with ask alone, so it is expected to stay
    // after an answer or after the document went.
    std::string last_origin;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const auto& step = c.steps[i];
      switch (step.kind) {
        case Step::ask:
          EXPECT_EQ(question.refuses_waiting(step.origin), step.refuses_waiting) << "step " << i;
          // The order a caller has to keep: check, refuse those waiting, then ask. With kErp
          // waiting, a request from kOther takes the count from 1 to 0 and back to 1; without the
          // refusal, requests of both origins would wait together.
          if (question.refuses_waiting(step.origin)) question.refused();
          question.ask(step.origin);
          last_origin = step.origin;
          break;
        case Step::respond:
          // Returns the choice to store and apply to those waiting, or nothing when the response
          // was no answer, in which case the question stays open.
          EXPECT_EQ(question.answer(step.response), step.choice) << "step " << i;
          break;
        case Step::document_gone:
          // The requests of a document that is gone are dropped without a choice, so the next
          // origin starts with an empty queue.
          question.refused();
          break;
      }
      EXPECT_EQ(question.waiting(), step.waiting) << "step " << i;
      EXPECT_EQ(question.origin(), last_origin) << "step " << i;
    }
  }
}

}  // namespace
}  // namespace quendal::shell
