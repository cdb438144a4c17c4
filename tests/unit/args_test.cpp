#include "bridge/args.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quendal::bridge {
namespace {

InvokeCall call_with(InvokeBody body) {
  InvokeCall call;
  call.command = "greet";
  call.body = std::move(body);
  return call;
}

constexpr std::string_view kPrefix = "invalid args `name` for command `greet`: ";

TEST(Args, GreetNameAgainstEveryKindOfValue) {
  struct Case {
    const char* name;
    InvokeBody body;
    std::optional<std::string> value;  // the extracted text when extraction succeeds
    std::string inner;                 // else the message after the "invalid args" prefix
  };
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
  auto path = args::required_path_list(call_with(nlohmann::json{{"paths", {"/a", "b\"c"}}}), "reveal_item_in_dir",
                                       "paths");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, (std::vector<std::string>{"/a", "b\"c"}));

  auto wrong = args::required_path_list(call_with(nlohmann::json{{"paths", "x"}}), "reveal_item_in_dir", "paths");
  EXPECT_EQ(wrong.error(), "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"x\", "
                           "expected a sequence");
  auto element = args::required_path_list(call_with(nlohmann::json{{"paths", {"/a", 7}}}), "reveal_item_in_dir",
                                          "paths");
  EXPECT_EQ(element.error(), "invalid args `paths` for command `reveal_item_in_dir`: invalid type: integer `7`, "
                             "expected path string");
}

TEST(Args, OptionalArgumentsTreatNullAsAbsent) {
  for (const auto& body : {nlohmann::json::object(), nlohmann::json{{"with", nullptr}}}) {
    auto with = args::optional_string(call_with(body), "open_url", "with");
    ASSERT_TRUE(with.ok()) << with.error();
    EXPECT_FALSE(with->has_value());
  }
  auto wrong = args::optional_string(call_with(nlohmann::json{{"with", false}}), "open_url", "with");
  EXPECT_EQ(wrong.error(), "invalid args `with` for command `open_url`: invalid type: boolean `false`, expected a "
                           "string");
  auto bytes = args::optional_string(call_with(Bytes{}), "open_url", "with");
  EXPECT_EQ(bytes.error(), "invalid args `with` for command `open_url`: command open_url expected a value for key "
                           "with but the IPC call used a bytes payload");
}

TEST(Args, CallbackIdsAreUnsigned32BitIntegers) {
  const auto handler = [](nlohmann::json value) {
    return args::required_u32(call_with(nlohmann::json{{"handler", std::move(value)}}), "listen", "handler");
  };
  EXPECT_EQ(*handler(0u), 0u);
  EXPECT_EQ(*handler(4294967295u), 4294967295u);
  const std::pair<nlohmann::json, const char*> refused[] = {
      {-1, "integer `-1`"},
      {4294967296u, "integer `4294967296`"},  // never wraps round to another handler
      {1.5, "floating point `1.5`"},
      {"7", "string \"7\""},
      {nullptr, "null"},
  };
  for (const auto& [value, found] : refused) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(handler(value).error(),
              "invalid args `handler` for command `listen`: invalid type: " + std::string(found) + ", expected u32");
  }
  EXPECT_EQ(args::required_u32(call_with(nlohmann::json::object()), "listen", "handler").error(),
            "invalid args `handler` for command `listen`: command listen missing required key handler");
}

}  // namespace
}  // namespace quendal::bridge
