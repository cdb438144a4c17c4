#include "bridge/page_scripts_render.hpp"
#include "bridge/page_scripts.hpp"
#include "shell/page_scripts.hpp"

#include <gtest/gtest.h>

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
      std::string(scripts::bridge_bootstrap), std::string(scripts::bridge_global_api),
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

}  // namespace
}  // namespace quendal::bridge
