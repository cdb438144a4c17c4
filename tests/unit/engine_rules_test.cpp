// Automation, navigation and a maximised window's resizability.

#include <gtest/gtest.h>

#include "shell/engine_rules.hpp"

namespace quendal::shell {
namespace {


// The value must match "true" byte for byte: another case, a space on either side, "1" and an
// empty or unset value all refuse. A context that is not the first is refused even with "true".
TEST(EngineRules, AutomationOnlyForExactlyTrueAndOnlyTheFirstContext) {
  const struct {
    std::optional<std::string_view> value;
    bool first, allowed;
  } cases[] = {
      {"true", true, true},   {"true", false, false}, {"TRUE", true, false}, {"1", true, false},
      {" true", true, false}, {"true ", true, false}, {"", true, false},     {std::nullopt, true, false},
      {"yes", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(automation_allowed(c.value, c.first), c.allowed) << c.value.value_or("(unset)") << " " << c.first;
  }
}

// Refuses navigations to one host and records what it was asked.
class NavigationHook final : public bridge::Plugin {
 public:
  NavigationHook(std::string name, std::string refused) : name_(std::move(name)), refused_(std::move(refused)) {}
  std::string_view name() const override { return name_; }
  // The address is recorded before the answer, so a refused navigation counts as asked too.
  bool allows_navigation(const base::Url& url) override {
    asked.push_back(url.text);
    return url.host != refused_;
  }
  bool handle(std::string_view, bridge::InvokeCall&, const bridge::Responder&) override { return false; }
  std::vector<std::string> asked;

 private:
  std::string name_, refused_;
};

TEST(EngineRules, ANavigationGoesAheadUnlessAPluginRefusesAndAnUnparsableUrlWithoutAsking) {
  const struct {
    const char* uri;
    bool allowed;
    std::size_t first_asked, second_asked;
  } cases[] = {
      {"https://erp.example/login", true, 1, 1},
      {"https://first.example/", false, 1, 0},   // the first refusal decides
      {"https://second.example/", false, 1, 1},
      {"not a url", true, 0, 0},
      {"", true, 0, 0},
      {"/relative/path", true, 0, 0},
  };
  for (const auto& c : cases) {
    // New hooks for each row, so that the counts of asked start at zero.
    auto first = std::make_shared<NavigationHook>("first", "first.example");
    auto second = std::make_shared<NavigationHook>("second", "second.example");
    EXPECT_EQ(navigation_allowed(c.uri, {first, second}), c.allowed) << c.uri;
    EXPECT_EQ(first->asked.size(), c.first_asked) << c.uri;
    EXPECT_EQ(second->asked.size(), c.second_asked) << c.uri;
  }
  EXPECT_TRUE(navigation_allowed("https://anywhere.example/", {}));
}

// The result is maximized or resizable: only a window with neither option is created with a fixed
// size, and {true, false} is created resizable against its own option.
TEST(EngineRules, AWindowThatStartsMaximisedIsResizableUntilItIsMaximised) {
  const struct {
    bool maximized, resizable, at_creation;
  } cases[] = {{false, true, true}, {false, false, false}, {true, false, true}, {true, true, true}};
  for (const auto& c : cases) {
    WindowOptions options;
    options.maximized = c.maximized;
    options.resizable = c.resizable;
    EXPECT_EQ(resizable_at_creation(options), c.at_creation) << c.maximized << c.resizable;
  }
}

}  // namespace
}  // namespace quendal::shell
