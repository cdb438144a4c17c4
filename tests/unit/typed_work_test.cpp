/*
 * Follows what a user types into a page from the page script's JSON message to the script that
 * puts it back after a crash. A message is parsed into one of several variants and handed to a
 * TypedWork, which holds the fields of one page of its origin at a time. A restore depends on the
 * order typed, crashed, committed, ready, with the same address throughout; a commit with no
 * matching crash before it drops the fields instead. The table of messages then runs that sequence
 * through message(), which also weighs the address the view shows.
 */
#include "shell/typed_work.hpp"

#include <gtest/gtest.h>

namespace quendal::shell {
namespace {

constexpr const char* kOrigin = "https://erp.example";
constexpr const char* kOrder = "https://erp.example/orders/new";

// The members are form, name, type, value, checked and selected, in that order; a text field
// leaves the last two at false and empty.
TypedField text(const char* name, const char* value) { return {"#order", name, "text", value, false, {}}; }

TEST(TypedWorkMessage, ReadsTheScriptsThreeMessagesAndNothingElse) {
  const auto typed = read_typed_work_message(
      R"({"url":"https://erp.example/a","field":{"form":"#f","name":"@note","type":"textarea","value":"x"}})");
  ASSERT_TRUE(typed && std::holds_alternative<FieldTyped>(*typed));
  EXPECT_EQ(std::get<FieldTyped>(*typed).field, (TypedField{"#f", "@note", "textarea", "x", false, {}}));
  // A multiple select reports its choice in selected and sends neither value nor checked, so a
  // message without those keys must still parse.
  const auto select = read_typed_work_message(
      R"({"url":"u","field":{"form":"","name":"#c","type":"select-multiple","selected":["a","b"]}})");
  ASSERT_TRUE(select);
  EXPECT_EQ(std::get<FieldTyped>(*select).field.selected, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(std::holds_alternative<FormSent>(*read_typed_work_message(R"({"url":"u","sent":true})")));
  const auto restored = read_typed_work_message(R"({"url":"u","restored":3})");
  ASSERT_TRUE(restored);
  EXPECT_EQ(std::get<EntriesRestored>(*restored).count, 3u);
  // The rows cover input that is empty or not an object, a url that is absent or a number, a name
  // with nothing after its @, checked and selected of the wrong type, a negative count, a url with
  // no message beside it, and JSON cut off midway.
  for (const char* bad : {"", "null", "[]", R"({"field":{}})", R"({"url":1,"sent":true})",
                          R"({"url":"u","field":{"form":"","name":"@","type":"text"}})",
                          R"({"url":"u","field":{"form":"","name":"@a","type":"checkbox","checked":"yes"}})",
                          R"({"url":"u","field":{"form":"","name":"@a","type":"select","selected":[1]}})",
                          R"({"url":"u","restored":-1})", R"({"url":"u"})", "{\"url\":\"u\",\"sent\":tr"}) {
    EXPECT_FALSE(read_typed_work_message(bad)) << bad;
  }
}

TEST(TypedWork, KeepsTheErpPagesFieldsUntilThePageIsLeftOrItsFormSent) {
  TypedWork work(kOrigin);
  work.typed(kOrder, text("@customer", "Ada"));
  work.typed(kOrder, text("@customer", "Ada L"));  // the same field again
  // Boxes of a group share form and name, so the value tells them apart: gift and rush are two
  // fields. A text field is matched without its value, which is why "Ada L" replaced "Ada" and the
  // total is three.
  work.typed(kOrder, {"#order", "@extras", "checkbox", "gift", true, {}});
  work.typed(kOrder, {"#order", "@extras", "checkbox", "rush", true, {}});  // another box of the group
  work.typed("https://other.example/x", text("@customer", "Eve"));  // another origin: not kept
  ASSERT_EQ(work.fields().size(), 3u);
  EXPECT_EQ(work.fields()[0].value, "Ada L");

  // Typing on another page of the ERP starts afresh.
  work.typed("https://erp.example/orders/7", text("@note", "x"));
  EXPECT_EQ(work.fields().size(), 1u);

  // A sent form drops the fields when its address is that of the page they belong to; sharing the
  // origin is not enough.
  work.form_sent("https://erp.example/elsewhere");
  EXPECT_FALSE(work.empty());
  work.form_sent("https://erp.example/orders/7");
  EXPECT_TRUE(work.empty());

  work.typed(kOrder, text("@customer", "Ada"));
  work.committed(kOrder);  // a reload the user asked for leaves the page
  EXPECT_TRUE(work.empty());
  EXPECT_TRUE(TypedWork("").empty());
}

TEST(TypedWork, ACrashOfThePageGivesARestoreForItsNextLoadAtTheSameAddressOnly) {
  TypedWork work(kOrigin);
  work.crashed(kOrder);  // nothing typed
  work.committed(kOrder);
  EXPECT_FALSE(work.ready(kOrder));

  work.typed(kOrder, text("@customer", "Ada </script> \u2028"));
  EXPECT_FALSE(work.ready(kOrder));  // no crash: nothing to restore
  // A crash reported for another address does not cover these fields, so the commit that follows
  // counts as leaving the page.
  work.crashed("https://erp.example/other");
  work.committed(kOrder);
  EXPECT_TRUE(work.empty());

  work.typed(kOrder, text("@customer", "Ada </script> \u2028"));
  work.crashed(kOrder);
  work.committed(kOrder);  // the reload after the crash
  // Asking for another address gives no script and does not use up the restore, which the next
  // call still gets.
  EXPECT_FALSE(work.ready("https://erp.example/other"));
  const auto script = work.ready(kOrder);
  ASSERT_TRUE(script);
  EXPECT_NE(script->find(R"("url":"https://erp.example/orders/new")"), std::string::npos);
  // The search text stops before U+2028, so it matches however that character is written in the
  // script, while </script> is expected exactly as typed.
  EXPECT_NE(script->find(R"("value":"Ada </script> )"), std::string::npos);
  EXPECT_EQ(script->find("__TEMPLATE_"), std::string::npos);
  EXPECT_FALSE(work.ready(kOrder));  // once
  EXPECT_FALSE(work.empty());        // kept: another crash brings them back again
  // The first commit used up the crash. With no new one, this commit counts as leaving the page
  // and the fields go.
  work.committed(kOrder);
  EXPECT_TRUE(work.empty());

  work.typed(kOrder, text("@customer", "Ada"));
  work.crashed(kOrder);
  work.committed("https://erp.example/login");  // the reload ended elsewhere
  EXPECT_TRUE(work.empty());
  EXPECT_FALSE(work.ready("https://erp.example/login"));
}

// Each message against the page the view shows: with a restore due at kOrder (typed, crashed,
// reloaded), or with nothing kept.
TEST(TypedWork, AMessageCountsOnlyForThePageTheViewShows) {
  constexpr const char* kOther = "https://erp.example/other";
  const struct {
    const char* name;
    bool restore_due;
    TypedWorkMessage message;
    std::string current;  // the view's address; empty when it has none
    bool script;          // a restore to run
    bool bar;
    std::size_t fields;   // kept after the message
  } cases[] = {
      {"a field of the page shown", false, FieldTyped{kOrder, text("@note", "x")}, kOrder, false, false, 1},
      {"a late field of a page left", false, FieldTyped{kOrder, text("@note", "x")}, kOther, false, false, 0},
      {"a field while the view shows nothing", false, FieldTyped{kOrder, text("@note", "x")}, "", false, false, 0},
      {"the page shown is parsed", true, PageReady{kOrder}, kOrder, true, false, 1},
      {"a late readiness of a page left", true, PageReady{kOrder}, kOther, false, false, 1},
      {"a readiness while the view shows nothing", true, PageReady{kOrder}, "", false, false, 1},
      {"its form sent", true, FormSent{kOrder}, kOrder, false, false, 0},
      {"a form of another page sent", true, FormSent{kOther}, kOrder, false, false, 1},
      {"entries restored", true, EntriesRestored{kOrder, 2}, kOrder, false, true, 1},
      {"a restore that found no field", true, EntriesRestored{kOrder, 0}, kOrder, false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypedWork work(kOrigin);
    // Leaves one field, @customer, with its restore not yet fetched. That field is the 1 expected
    // in the rows with a restore due.
    if (c.restore_due) {
      work.typed(kOrder, text("@customer", "Ada"));
      work.crashed(kOrder);
      work.committed(kOrder);
    }
    // The message carries the address it was sent from, and current is where the view is now. A
    // readiness that arrives late yields no script but keeps the field, so the restore is not lost
    // to it.
    const auto reply = work.message(c.message, c.current);
    EXPECT_EQ(reply.script.has_value(), c.script);
    EXPECT_EQ(reply.show_restored_bar, c.bar);
    EXPECT_EQ(work.fields().size(), c.fields);
  }
}

TEST(TypedWork, TheBarsClearCallsTheRestoreScriptsFunction) {
  // The call and the restore script are rendered separately and meet in the page, so both must
  // spell the global's name alike. The ?.() makes the call do nothing where no restore script has
  // defined the function.
  EXPECT_EQ(render_clear_restored_call(), R"(globalThis["quendalClearRestored"]?.();)");
  std::vector<TypedField> fields{text("@customer", "Ada")};
  EXPECT_NE(render_typed_work_restore_script(kOrder, fields).find(R"(globalThis["quendalClearRestored"] =)"),
            std::string::npos);
}

TEST(TypedWork, OnePageCannotMakeTheWindowKeepMoreThanItsBounds) {
  TypedWork work(kOrigin);
  for (std::size_t i = 0; i < TypedWork::kMaxFields + 10; ++i) {
    // Each name is different, because a repeated one would update its field and the count would
    // not reach the bound.
    work.typed(kOrder, text(("@f" + std::to_string(i)).c_str(), "v"));
  }
  EXPECT_EQ(work.fields().size(), TypedWork::kMaxFields);
  TypedWork big(kOrigin);
  const std::string half(TypedWork::kMaxBytes / 2, 'x');
  big.typed(kOrder, text("@a", half.c_str()));
  // The later field is the one turned away; @a is not evicted to make room for it.
  big.typed(kOrder, text("@b", half.c_str()));  // over the bound: not kept
  big.typed(kOrder, text("@a", "short"));        // the kept one may still change
  ASSERT_EQ(big.fields().size(), 1u);
  EXPECT_EQ(big.fields()[0].value, "short");
}

}  // namespace
}  // namespace quendal::shell
