/*
 * Pins the accepted values and the exact error texts of the readers that pull typed arguments out
 * of an invoke call. `call_with` wraps a body, a reader gets it with a command and a key name, and
 * it returns either the value or a message that says what was found and what was expected. The
 * tests go from one string argument over lists, optional values and 32-bit ids to a table that
 * runs two readers on the same value. Texts are compared whole, so a change of wording in a reader
 * breaks them.
 */
#include "bridge/args.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quendal::bridge {
namespace {

// The command stays `greet` even in tests that read for `open_url` or `listen`. Their messages
// still carry those names, so the readers take the name from their argument and not from the call.
InvokeCall call_with(InvokeBody body) {
  InvokeCall call;
  call.command = "greet";
  call.body = std::move(body);
  return call;
}

// Stands before each failure text in the table below, a missing key and a bytes payload included.
constexpr std::string_view kPrefix = "invalid args `name` for command `greet`: ";

TEST(Args, GreetNameAgainstEveryKindOfValue) {
  struct Case {
    const char* name;
    InvokeBody body;
    std::optional<std::string> value;  // the extracted text when extraction succeeds
    std::string inner;                 // else the message after the "invalid args" prefix
  };
  // A body that is an array reports a missing key, not a wrong type. Numbers keep their kind in
  // the message: 2.0 is shown as `2.0` and called floating point, so it cannot be taken for the
  // integer 2.
  const Case cases[] = {
      {"missing", nlohmann::json::object(), std::nullopt, "command greet missing required key name"},
      {"not an object", nlohmann::json::array(), std::nullopt, "command greet missing required key name"},
      {"null", nlohmann::json{{"name", nullptr}}, std::nullopt, "invalid type: null, expected a borrowed string"},
      {"integer", nlohmann::json{{"name", 5}}, std::nullopt, "invalid type: integer `5`, expected a borrowed string"},
      {"negative", nlohmann::json{{"name", -3}}, std::nullopt,
       "invalid type: integer `-3`, expected a borrowed string"},
      {"float", nlohmann::json{{"name", 1.5}}, std::nullopt,
       "invalid type: floating point `1.5`, expected a borrowed string"},
      {"whole float", nlohmann::json{{"name", 2.0}}, std::nullopt,
       "invalid type: floating point `2.0`, expected a borrowed string"},
      {"boolean", nlohmann::json{{"name", true}}, std::nullopt,
       "invalid type: boolean `true`, expected a borrowed string"},
      {"array", nlohmann::json{{"name", nlohmann::json::array()}}, std::nullopt,
       "invalid type: sequence, expected a borrowed string"},
      {"object", nlohmann::json{{"name", nlohmann::json::object()}}, std::nullopt,
       "invalid type: map, expected a borrowed string"},
      {"bytes", Bytes{1, 2, 3}, std::nullopt,
       "command greet expected a value for key name but the IPC call used a bytes payload"},
      {"string", nlohmann::json{{"name", "x"}}, "x", ""},
      {"empty string", nlohmann::json{{"name", ""}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto name = args::required_string(call_with(c.body), "greet", "name", args::kBorrowedString);
    if (c.value) {
      ASSERT_TRUE(name.ok()) << name.error();
      EXPECT_EQ(*name, *c.value);
    } else {
      ASSERT_FALSE(name.ok());
      EXPECT_EQ(name.error(), std::string(kPrefix) + c.inner);
    }
  }
}

TEST(Args, StringValuesAreNamedInDoubleQuotes) {
  // nlohmann reads the outer braces as an object with one member and the inner two strings as an
  // array, since neither of them is itself a pair.
  auto path = args::required_path_list(call_with(nlohmann::json{{"paths", {"/a", "b\"c"}}}), "reveal_item_in_dir",
                                       "paths");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, (std::vector<std::string>{"/a", "b\"c"}));

  auto wrong = args::required_path_list(call_with(nlohmann::json{{"paths", "x"}}), "reveal_item_in_dir", "paths");
  EXPECT_EQ(wrong.error(), "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"x\", "
                           "expected a sequence");
  // One bad element refuses the whole list, and the message names the element and not the array.
  auto element = args::required_path_list(call_with(nlohmann::json{{"paths", {"/a", 7}}}), "reveal_item_in_dir",
                                          "paths");
  EXPECT_EQ(element.error(), "invalid args `paths` for command `reveal_item_in_dir`: invalid type: integer `7`, "
                             "expected path string");
}

TEST(Args, OptionalArgumentsTreatNullAsAbsent) {
  // A missing key and an explicit null both succeed with no value, where a required string fails
  // for both.
  for (const auto& body : {nlohmann::json::object(), nlohmann::json{{"with", nullptr}}}) {
    auto with = args::optional_string(call_with(body), "open_url", "with");
    ASSERT_TRUE(with.ok()) << with.error();
    EXPECT_FALSE(with->has_value());
  }
  auto wrong = args::optional_string(call_with(nlohmann::json{{"with", false}}), "open_url", "with");
  EXPECT_EQ(wrong.error(), "invalid args `with` for command `open_url`: invalid type: boolean `false`, expected a "
                           "string");
  // An empty bytes body is still a bytes body, so it is refused and not read as an absent
  // argument.
  auto bytes = args::optional_string(call_with(Bytes{}), "open_url", "with");
  EXPECT_EQ(bytes.error(), "invalid args `with` for command `open_url`: command open_url expected a value for key "
                           "with but the IPC call used a bytes payload");
}

TEST(Args, CallbackIdsAreUnsigned32BitIntegers) {
  const auto handler = [](nlohmann::json value) {
    return args::required_u32(call_with(nlohmann::json{{"handler", std::move(value)}}), "listen", "handler");
  };
  // Both ends of the range are accepted: 0 is a valid id and 4294967295 is the largest.
  EXPECT_EQ(*handler(0u), 0u);
  EXPECT_EQ(*handler(4294967295u), 4294967295u);
  // Integers outside the range are an invalid value, while the other kinds are an invalid type.
  // The string `7` is not converted to a number.
  const std::pair<nlohmann::json, const char*> refused[] = {
      {-1, "invalid value: integer `-1`"},
      {4294967296u, "invalid value: integer `4294967296`"},  // never wraps round to another handler
      {1.5, "invalid type: floating point `1.5`"},
      {"7", "invalid type: string \"7\""},
      {nullptr, "invalid type: null"},
  };
  for (const auto& [value, found] : refused) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(handler(value).error(), "invalid args `handler` for command `listen`: " + std::string(found) + ", expected u32");
  }
  EXPECT_EQ(args::required_u32(call_with(nlohmann::json::object()), "listen", "handler").error(),
            "invalid args `handler` for command `listen`: command listen missing required key handler");
}

// Ids, sizes and byte lists of the core facilities: the same texts a typed reader gives.
TEST(Args, NumbersAndByteLists) {
  // One value goes through both readers, so a row holds two outcomes. A list is refused as a
  // number, and its elements decide the bytes column: 0 and 255 fit, while 256 and -1 are reported
  // as integers that are no u8.
  const struct {
    nlohmann::json value;
    std::string u32;    // the number, or the message after the prefix
    std::string bytes;  // "ok", or the message after the prefix
  } cases[] = {
      {7, "7", "invalid type: integer `7`, expected a sequence"},
      {4294967295u, "4294967295", "invalid type: integer `4294967295`, expected a sequence"},
      {4294967296u, "invalid value: integer `4294967296`, expected u32", "invalid type: integer `4294967296`, expected a sequence"},
      {-1, "invalid value: integer `-1`, expected u32", "invalid type: integer `-1`, expected a sequence"},
      {1.5, "invalid type: floating point `1.5`, expected u32", "invalid type: floating point `1.5`, expected a sequence"},
      {"7", "invalid type: string \"7\", expected u32", "invalid type: string \"7\", expected a sequence"},
      {nlohmann::json::array({0, 255}), "invalid type: sequence, expected u32", "ok"},
      {nlohmann::json::array({256}), "invalid type: sequence, expected u32", "invalid value: integer `256`, expected u8"},
      {nlohmann::json::array({-1}), "invalid type: sequence, expected u32", "invalid value: integer `-1`, expected u8"},
      {nlohmann::json::array({"a"}), "invalid type: sequence, expected u32", "invalid type: string \"a\", expected u8"},
  };
  const std::string prefix = "invalid args `v` for command `c`: ";
  for (const auto& c : cases) {
    const auto call = call_with(nlohmann::json{{"v", c.value}});
    const auto number = args::required_u32(call, "c", "v");
    // The expected text is picked by the actual outcome, but a wrong outcome still fails: if
    // 4294967296 were accepted, the resulting digits would be compared with the `invalid value`
    // text.
    EXPECT_EQ(number.ok() ? std::to_string(*number) : number.error(), number.ok() ? c.u32 : prefix + c.u32) << c.value;
    const auto bytes = args::required_bytes(call, "c", "v");
    EXPECT_EQ(bytes.ok() ? std::string("ok") : bytes.error(), bytes.ok() ? c.bytes : prefix + c.bytes) << c.value;
  }
  EXPECT_EQ(args::required_u32(call_with(nlohmann::json::object()), "c", "v").error(),
            prefix + "command c missing required key v");
  EXPECT_FALSE(args::optional_u32(call_with(nlohmann::json{{"v", nullptr}}), "c", "v")->has_value());
  // The number 1 is not taken for true, nor, in the next check, text for a floating point number.
  EXPECT_EQ(args::required_bool(call_with(nlohmann::json{{"v", 1}}), "c", "v").error(),
            prefix + "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(args::required_f64(call_with(nlohmann::json{{"v", "x"}}), "c", "v").error(),
            prefix + "invalid type: string \"x\", expected f64");
}

}  // namespace
}  // namespace quendal::bridge
