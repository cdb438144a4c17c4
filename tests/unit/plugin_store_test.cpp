#include "bridge/plugin_store.hpp"

#include <gtest/gtest.h>

namespace quendal::bridge {
namespace {

class NamedPlugin final : public Plugin {
 public:
  NamedPlugin(std::string name, std::string tag) : name_(std::move(name)), tag_(std::move(tag)) {}
  std::string_view name() const override { return name_; }
  std::string initialization_script() const override { return tag_; }
  bool handle(std::string_view, bridge::InvokeCall&, const bridge::Responder&) override { return false; }

 private:
  std::string name_, tag_;
};

std::vector<std::string> tags(const std::vector<PluginPtr>& plugins) {
  std::vector<std::string> out;
  for (const auto& plugin : plugins) out.push_back(plugin->initialization_script());
  return out;
}

TEST(PluginList, ASecondPluginOfTheSameNameReplacesTheFirstAtTheEnd) {
  PluginList list;
  ASSERT_TRUE(list.add(std::make_shared<NamedPlugin>("opener", "old")).ok());
  ASSERT_TRUE(list.add(std::make_shared<NamedPlugin>("other", "other")).ok());
  ASSERT_TRUE(list.add(std::make_shared<NamedPlugin>("opener", "new")).ok());
  EXPECT_EQ(tags(list.plugins()), (std::vector<std::string>{"other", "new"}));
}

TEST(PluginList, RefusesTheReservedNames) {
  PluginList list;
  for (const char* reserved : {"core", "bridge"}) {
    const auto added = list.add(std::make_shared<NamedPlugin>(reserved, ""));
    EXPECT_FALSE(added.ok()) << reserved;
  }
  EXPECT_TRUE(list.add(std::make_shared<NamedPlugin>("Bridge", "")).ok()) << "names are compared exactly";
  EXPECT_EQ(list.plugins().size(), 1u);
}

TEST(PluginStore, InitialisationStopsAtTheFirstFailureAndNamesThePlugin) {
  class Failing final : public Plugin {
   public:
    std::string_view name() const override { return "broken"; }
    Result<void> initialize(const nlohmann::json*) override { return Failure{"no way"}; }
    bool handle(std::string_view, bridge::InvokeCall&, const bridge::Responder&) override { return false; }
  };
  PluginStore store;
  store.add(std::make_shared<NamedPlugin>("fine", ""));
  store.add(std::make_shared<Failing>());
  const auto done = store.initialize_all([](std::string_view) { return nullptr; });
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "plugin broken failed to initialize: no way");
}

}  // namespace
}  // namespace quendal::bridge
