#include "bridge/page_scripts_render.hpp"
#include "bridge/command_key.hpp"
#include "app/global_api.hpp"
#include "app/page_scripts.hpp"
#include "bridge/wire_names.hpp"
#include "bridge/page_scripts.hpp"
#include "shell/page_scripts.hpp"
#include "shell/window_events.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>

namespace quendal::bridge {
namespace {

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A Z85 key uses characters that matter in script text; a quote would too.
constexpr std::string_view kKey = "x7!&{Qz}]e)b*9$k^+w.";

TEST(PageScripts, EverySlotIsFilled) {
  const std::string rendered[] = {
      render_transport_script(kKey), render_metadata_script("main", "main"),
      render_core_script(false),     render_core_script(true),
      std::string(scripts::bridge_bootstrap), std::string(app::global_api_script()),
      std::string(scripts::shell_path_plugin), std::string(scripts::shell_window_drag),
  };
  for (const auto& script : rendered) {
    EXPECT_FALSE(script.empty());
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos) << script.substr(0, 200);
  }
}

TEST(PageScripts, TransportHoldsTheKeyOnceInAClosureVariable) {
  const std::string script = render_transport_script(kKey);
  EXPECT_EQ(count(script, kKey), 1u);
  EXPECT_NE(script.find("const invokeKey = \"" + std::string(kKey) + "\";"), std::string::npos);
  EXPECT_NE(script.find("const osName = \"linux\";"), std::string::npos);
  EXPECT_NE(script.find("\"plugin:__BRIDGE_CHANNEL__|fetch\""), std::string::npos);
  // The closure opens before the key, so the variable is local to it.
  EXPECT_LT(script.find("(function () {"), script.find(kKey));
}

TEST(PageScripts, LabelsAreQuotedAsScriptStrings) {
  const std::string script = render_metadata_script("ma\"in</script>", "view\\\n1");
  EXPECT_NE(script.find("label: \"ma\\\"in</script>\""), std::string::npos);
  EXPECT_NE(script.find("label: \"view\\\\\\n1\""), std::string::npos);
}

TEST(PageScripts, CoreFreezesThePrototypeOnlyWhenAsked) {
  EXPECT_EQ(count(render_core_script(true), "Object.freeze(Object.prototype)"), 1u);
  EXPECT_EQ(count(render_core_script(false), "Object.freeze(Object.prototype)"), 0u);
}

// Every text of `pattern` in `script`, once each.
std::set<std::string> all_of(const std::string& script, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), pattern); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

// The names both sides must agree on are written once, in C++: the embedded scripts hold none of
// them, and the rendered ones hold exactly the C++ tables' names.
TEST(PageScripts, TheTransportSendsExactlyTheWireHeaderNames) {
  const std::regex header_literal(R"re("(Bridge-[A-Za-z-]+)")re");
  EXPECT_TRUE(all_of(std::string(scripts::bridge_transport), header_literal).empty());
  const std::set<std::string> wire{std::string(wire::kCallbackHeader), std::string(wire::kErrorHeader),
                                   std::string(wire::kInvokeKeyHeader), std::string(wire::kResponseHeader)};
  EXPECT_EQ(all_of(render_transport_script(kKey), header_literal), wire);
}

TEST(PageScripts, ThePageApiNamesExactlyTheWindowEventTable) {
  const std::regex event_literal(R"re("(bridge://[a-z-]*)")re");
  EXPECT_TRUE(all_of(std::string(scripts::app_global_api), event_literal).empty());

  const std::string script(app::global_api_script());
  const std::string head = "const BridgeEvent = freeze(";
  const auto at = script.find(head);
  ASSERT_NE(at, std::string::npos);
  const auto end = script.find(");", at);
  const auto names = nlohmann::json::parse(script.substr(at + head.size(), end - at - head.size()));
  nlohmann::json expected = nlohmann::json::object();
  for (const auto& [page_name, role] : shell::kWindowEventRoles) {
    expected[std::string(page_name)] = std::string(wire::kEventPrefix) + std::string(role);
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(names.size(), shell::kWindowEventRoles.size());  // no page name twice
  std::set<std::string> events;
  for (const auto& [page_name, event] : names.items()) events.insert(event.get<std::string>());
  EXPECT_EQ(events.size(), shell::kWindowEventRoles.size());  // no event twice
  EXPECT_EQ(all_of(script, event_literal), events);
}

// The global API is joined at build time from the parts kept beside each facility's code: every
// part stands in it once, whole, and nothing else does. Together with the order the build
// states, this keeps the delivered script as it was written.
TEST(PageScripts, TheGlobalApiIsItsPartsAndNothingElse) {
  const std::string_view bundle = scripts::app_global_api;
  std::size_t parts_size = 0;
  std::size_t parts = 0;
  for (const char* layer : {"bridge", "shell"}) {
    const auto folder = std::filesystem::path(QUENDAL_SOURCE_DIR) / "native" / layer / "js" / "api";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string part{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      ASSERT_FALSE(part.empty()) << entry.path();
      EXPECT_EQ(count(bundle, part), 1u) << entry.path();
      parts_size += part.size();
      ++parts;
    }
  }
  EXPECT_EQ(parts, 12u);
  EXPECT_EQ(parts_size, bundle.size());
  EXPECT_TRUE(bundle.starts_with("// The global script object `window.__BRIDGE__`"));
  EXPECT_TRUE(bundle.ends_with("})();\n"));
}

// The page side builds plugin command keys in one helper, from the same two pieces as the native
// side's writer and reader.
TEST(PageScripts, ThePageBuildsPluginCommandKeysAsTheNativeSideReadsThem) {
  const std::string built = "invoke(\"" + std::string(kPluginCommandPrefix) + "\" + plugin + \"" +
                            std::string(1, kPluginCommandSeparator) + "\" + command, args, options);";
  EXPECT_EQ(count(scripts::app_global_api, built), 1u) << built;
}

}  // namespace
}  // namespace quendal::bridge
