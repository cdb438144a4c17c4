/*
 * Exercises how plugins are registered, initialised and asked for their URI schemes, using small
 * plugin classes defined here. PluginList settles names when a plugin is added, while PluginStore
 * reports initialisation failures and scheme clashes later, when initialize_all or
 * uri_scheme_protocols runs. Failures come back as results whose text names the plugin concerned.
 */
#include "bridge/plugin_store.hpp"

#include <gtest/gtest.h>

namespace quendal::bridge {
namespace {

// The tag is returned as the initialization script, so that two plugins with the same name can
// still be told apart.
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

// The newcomer does not take over the old position: "old", "other" and then "new" leave "other",
// "new".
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
  // Only "Bridge" is in the list, so the refused plugins were not kept.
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
  // The lookup answers null for every name. "fine" does not override initialize, so the default
  // has to succeed before "broken" gets its turn.
  const auto done = store.initialize_all([](std::string_view) { return nullptr; });
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "plugin broken failed to initialize: no way");
}

TEST(PluginStore, CollectsPluginSchemesInOrderAndRefusesOneTakenTwice) {
  class Serving final : public Plugin {
   public:
    Serving(std::string name, std::vector<std::string> schemes) : name_(std::move(name)), schemes_(std::move(schemes)) {}
    std::string_view name() const override { return name_; }
    std::vector<UriSchemeProtocol> uri_scheme_protocols() override {
      std::vector<UriSchemeProtocol> protocols;
      // A null handler is enough, since the test compares scheme names and serves no request.
      for (const auto& scheme : schemes_) protocols.push_back({scheme, nullptr});
      return protocols;
    }
    bool handle(std::string_view, bridge::InvokeCall&, const bridge::Responder&) override { return false; }

   private:
    std::string name_;
    std::vector<std::string> schemes_;
  };
  const auto schemes_of = [](const std::vector<UriSchemeProtocol>& protocols) {
    std::vector<std::string> out;
    for (const auto& protocol : protocols) out.push_back(protocol.scheme);
    return out;
  };
  // These count as taken from the start but are not part of the collected result.
  const std::vector<std::string> shell_schemes{"quendal", "ipc"};

  PluginStore store;
  store.add(std::make_shared<Serving>("reports", std::vector<std::string>{"reports", "charts"}));
  store.add(std::make_shared<NamedPlugin>("plain", ""));
  store.add(std::make_shared<Serving>("files", std::vector<std::string>{"files"}));
  const auto collected = store.uri_scheme_protocols(shell_schemes);
  ASSERT_TRUE(collected.ok()) << collected.error();
  // Schemes follow the order of the plugins, then each plugin's own order; "plain" contributes
  // none.
  EXPECT_EQ(schemes_of(*collected), (std::vector<std::string>{"reports", "charts", "files"}));

  // "charts" is already held by the plugin "reports", the other two by the shell's list.
  const struct {
    const char* plugin;
    const char* scheme;
  } clashes[] = {{"again", "charts"}, {"shadow", "ipc"}, {"app", "quendal"}};
  for (const auto& clash : clashes) {
    // A fresh store for each case keeps one clash from causing the next refusal.
    PluginStore clashing;
    clashing.add(std::make_shared<Serving>("reports", std::vector<std::string>{"reports", "charts"}));
    clashing.add(std::make_shared<Serving>(clash.plugin, std::vector<std::string>{clash.scheme}));
    const auto refused = clashing.uri_scheme_protocols(shell_schemes);
    ASSERT_FALSE(refused.ok()) << clash.scheme;
    // The message names the later plugin, not the one that already holds the scheme.
    EXPECT_EQ(refused.error(), "plugin " + std::string(clash.plugin) + " registers the URI scheme `" + clash.scheme +
                                   "`, which is already registered");
  }
}

}  // namespace
}  // namespace quendal::bridge
