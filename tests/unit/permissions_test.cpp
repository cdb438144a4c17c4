/*
 * Checks which pages, windows and commands the command authority lets through. The tests pin the
 * manifests, then the tables derived from them, then the decisions that check_call and
 * resolve_grants take on those tables and the scopes that scopes_for collects. Tests of the
 * built-in permissions share one authority, while the last two build their own from hand-written
 * manifests or empty tables. Pages enter as URLs and become a call origin before a call is judged.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bridge/authority.hpp"
#include "bridge/permissions.hpp"

namespace quendal::bridge {
namespace {

// Built on the first call and then shared; the const reference keeps one test from changing the
// tables another one reads.
const CommandAuthority& authority() {
  static const CommandAuthority built = build_command_authority();
  return built;
}

// Needs a URL that parses, because the result is dereferenced right after the check. The empty
// list adds no plugin schemes to those that count as local.
CallOrigin origin_of(const char* url) {
  auto parsed = base::Url::parse(url);
  EXPECT_TRUE(parsed) << url;
  return classify_origin(*parsed, {});
}

const char* const kLocalPage = "quendal://localhost/index.html";
const char* const kErpPage = "https://erp.example.test/login";

TEST(Permissions, ManifestsDeclareAPairOfRulesPerCommand) {
  const auto manifests = build_permission_manifests();
  // Allow and deny rules are counted together, so core:app's 30 stand for 15 commands. The odd 7
  // of opener is three pairs plus allow-default-urls, which belongs to no command. The core
  // manifest has no rules of its own, only a default group.
  const std::map<std::string, std::size_t> rules_per_key = {
      {"core", 0},        {"core:app", 30},      {"core:event", 8},    {"core:image", 10},
      {"core:menu", 44},  {"core:path", 16},     {"core:resources", 2}, {"core:tray", 24},
      {"core:webview", 36}, {"core:window", 156}, {"opener", 7},
  };
  // With equal sizes and every expected key found below, no unexpected manifest can slip in.
  ASSERT_EQ(manifests.size(), rules_per_key.size());
  for (const auto& [key, count] : rules_per_key) {
    ASSERT_TRUE(manifests.contains(key)) << key;
    const auto& manifest = manifests.at(key);
    EXPECT_EQ(manifest.permissions.size(), count) << key;
    ASSERT_TRUE(manifest.default_group) << key;
    EXPECT_EQ(manifest.default_group->identifier, "default");
    EXPECT_TRUE(manifest.groups.empty()) << key;
    EXPECT_FALSE(manifest.scope_schema) << key;
  }

  const auto& app = manifests.at("core:app").permissions;
  ASSERT_TRUE(app.contains("allow-set-app-theme"));
  EXPECT_EQ(app.at("allow-set-app-theme").allowed_commands, std::vector<std::string>{"set_app_theme"});
  EXPECT_TRUE(app.at("allow-set-app-theme").denied_commands.empty());
  EXPECT_EQ(app.at("deny-bridge-version").denied_commands, std::vector<std::string>{"bridge_version"});
  EXPECT_EQ(manifests.at("core:app").default_group->permissions.at(2), "allow-bridge-version");

  // A group may refer to another manifest's group: this entry is the key core:path followed by its
  // group default.
  EXPECT_EQ(manifests.at("core").default_group->permissions.front(), "core:path:default");
  EXPECT_EQ(manifests.at("opener").default_group->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  // This rule allows no command and only carries scope entries, which is why they end up in the
  // plugin's global scope rather than in a command's.
  const auto& urls = manifests.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty());
  ASSERT_TRUE(urls.scope_allow);
  EXPECT_EQ(urls.scope_allow->size(), 4u);
  EXPECT_FALSE(urls.scope_deny);
}

TEST(Permissions, DerivedTablesHoldTheGrantedCommands) {
  const auto& table = authority();
  // The total is the sum of the per-plugin counts expected below, 8 + 4 + 5 + 22 + 2 + 8 + 1 + 12
  // + 4 + 28.
  ASSERT_EQ(table.allowed_commands().size(), 94u);
  std::map<std::string, int> per_plugin;
  for (const auto& [key, grants] : table.allowed_commands()) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    const auto bar = key.find('|');
    ASSERT_NE(bar, std::string::npos) << key;
    // Seven is the length of "plugin:". In "plugin:app|bridge_version" the bar is at 10, so three
    // characters from 7 give "app".
    ++per_plugin[key.substr(7, bar - 7)];
    // Must stop the test on a mismatch, since front() on an empty vector is undefined.
    ASSERT_EQ(grants.size(), 1u) << key;
    const auto& grant = grants.front();
    EXPECT_TRUE(grant.local) << key;
    EXPECT_FALSE(grant.remote_url) << key;
    ASSERT_EQ(grant.windows.size(), 1u) << key;
    EXPECT_EQ(grant.windows.front().pattern(), "main");
    EXPECT_TRUE(grant.webviews.empty()) << key;
    EXPECT_FALSE(grant.scope_id) << key;
  }
  const std::map<std::string, int> expected = {
      {"app", 8},  {"event", 4}, {"image", 5},  {"menu", 22},   {"opener", 2},
      {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28},
  };
  EXPECT_EQ(per_plugin, expected);
  EXPECT_TRUE(table.allowed_commands().contains("plugin:app|bridge_version"));
  EXPECT_TRUE(table.allowed_commands().contains("plugin:window|internal_toggle_maximize"));
  EXPECT_FALSE(table.allowed_commands().contains("plugin:window|close"));
  EXPECT_FALSE(table.allowed_commands().contains("plugin:opener|open_path"));

  // Nothing is denied outright, so plugin:window|close is refused in the caller table below for
  // want of a grant, not through a deny entry.
  EXPECT_TRUE(table.denied_commands().empty());
  EXPECT_TRUE(table.command_scopes().empty());
  EXPECT_FALSE(table.has_app_manifest());
  EXPECT_EQ(table.manifests().size(), 11u);

  // Global scopes are keyed by the bare plugin name, without the "plugin:" that command keys
  // carry.
  ASSERT_EQ(table.global_scopes().size(), 1u);
  const auto& opener = table.global_scopes().at("opener");
  const std::vector<nlohmann::json> urls = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(opener.allow, urls);
  EXPECT_TRUE(opener.deny.empty());
}

// An own command such as greet depends on the page alone, so a local page may call it from "other"
// too. A plugin command also needs a grant whose window pattern matches, so plugin:window|title
// passes in "main" and fails in "other".
TEST(Permissions, CallerTable) {
  struct Case {
    const char* page;
    const char* window;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {kLocalPage, "main", "greet", true},
      {kLocalPage, "main", "plugin:window|title", true},
      {kLocalPage, "main", "plugin:window|close", false},
      {kLocalPage, "main", "plugin:opener|open_path", false},
      {kErpPage, "main", "greet", false},
      {kErpPage, "main", "plugin:opener|open_url", false},
      {kErpPage, "main", "plugin:event|listen", false},
      {kErpPage, "main", "plugin:window|close", false},
      {kLocalPage, "other", "greet", true},
      {kLocalPage, "other", "plugin:window|title", false},
      {kLocalPage, "other", "plugin:window|close", false},
      {kErpPage, "other", "greet", false},
      {kErpPage, "other", "plugin:window|title", false},
      {kErpPage, "other", "plugin:window|close", false},
      // A local page sending a key without "|" names no table entry.
      {kLocalPage, "main", "plugin:window", false},
      {kLocalPage, "main", "plugin:nosuch|x", false},
  };
  for (const auto& c : cases) {
    // The window label serves as the web-view label too; the grants list no web views, so only the
    // window can match.
    const auto decision = authority().check_call(c.command, c.window, c.window, origin_of(c.page));
    EXPECT_EQ(decision.ok(), c.allowed) << c.page << " in " << c.window << " calls " << c.command;
    // The second condition keeps error() from being read on a call that was wrongly allowed, which
    // the line above has already reported.
    if (!c.allowed && !decision.ok()) {
      EXPECT_EQ(decision.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

// The decision has two layers: ok() says the call may go ahead, and the optional inside holds the
// grants that allowed it. An own command passes with that optional empty, a plugin command with
// its single grant.
TEST(Permissions, OwnCommandsFromLocalPagesCarryNoGrants) {
  const auto own = authority().check_call("greet", "main", "main", origin_of(kLocalPage));
  ASSERT_TRUE(own.ok());
  EXPECT_FALSE(*own);

  const auto plugin = authority().check_call("plugin:window|title", "main", "main", origin_of(kLocalPage));
  ASSERT_TRUE(plugin.ok());
  ASSERT_TRUE(*plugin);
  EXPECT_EQ((*plugin)->size(), 1u);
}

TEST(Permissions, TrayCommandsAreGrantedEvenThoughNoTrayIsRegistered) {
  EXPECT_TRUE(authority().check_call("plugin:tray|set_title", "main", "main", origin_of(kLocalPage)).ok());
}

// The remote page is the telling case: no grant in the tables names this plugin, and the caller
// table refuses that page everything else it tries, so this key passes as an exception.
TEST(Permissions, ChannelFetchGoesAheadFromAnyPage) {
  for (const char* page : {kLocalPage, kErpPage}) {
    EXPECT_TRUE(authority().check_call("plugin:__BRIDGE_CHANNEL__|fetch", "main", "main", origin_of(page)).ok()) << page;
  }
}

TEST(Permissions, ClassifiesPages) {
  struct Case {
    const char* url;
    bool local;
  };
  const Case cases[] = {
      {"quendal://localhost/index.html", true},
      {"quendal://localhost", true},
      {"quendal://localhost:8080/x", true},  // scheme and host alone decide
      {"https://localhost/index.html", false},
      {"http://localhost/", false},
      {"quendal://otherhost/index.html", false},
      {"https://erp.example.test/login", false},
      {"ipc://localhost/greet", false},
  };
  for (const auto& c : cases) {
    auto url = base::Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(is_local_page(*url, {}), c.local) << c.url;
  }
  // A listed plugin scheme makes a page local whatever its host. Without the listing the same page
  // is remote, and its origin keeps the full URL text.
  auto plugin_page = base::Url::parse("plugin-scheme://anything/page");
  ASSERT_TRUE(plugin_page);
  EXPECT_FALSE(is_local_page(*plugin_page, {}));
  EXPECT_TRUE(is_local_page(*plugin_page, {"plugin-scheme"}));
  EXPECT_EQ(classify_origin(*plugin_page, {}).url, plugin_page->text);
}

TEST(Permissions, ScopesJoinGrantScopesAndThePluginsGlobalScope) {
  const auto grants = authority().resolve_grants("plugin:opener|open_url", "main", "main", origin_of(kLocalPage));
  ASSERT_TRUE(grants);
  // The open_url grant has no scope id, so all four entries come from opener's global scope.
  // Asking for "window" with the same grants yields none, because the global scope is looked up by
  // the name passed in.
  EXPECT_EQ(authority().scopes_for(grants, "opener").allow.size(), 4u);
  EXPECT_TRUE(authority().scopes_for(std::nullopt, kAppAclKey).allow.empty());
  EXPECT_TRUE(authority().scopes_for(grants, "window").allow.empty());
}

// The general derivation, beyond what the shipped capability exercises: deny entries win,
// remote grants need a matching URL, scoped rules get their own scope id, and web-view patterns
// admit a call on their own.
TEST(Permissions, DerivationHonoursDenialsRemoteOriginsAndCommandScopes) {
  ManifestTable manifests;
  PermissionManifest demo;
  demo.permissions["allow-read"] = {"allow-read", std::nullopt, {"read"}, {}, std::vector<ScopeValue>{{{"path", "/a"}}}, std::nullopt};
  demo.permissions["allow-write"] = {"allow-write", std::nullopt, {"write"}, {}, std::nullopt, std::nullopt};
  demo.permissions["deny-write"] = {"deny-write", std::nullopt, {}, {"write"}, std::nullopt, std::nullopt};
  demo.default_group = PermissionGroup{"default", "", {"allow-read", "allow-write"}};
  demo.groups["locked"] = PermissionGroup{"locked", "", {"deny-write"}};
  manifests["demo"] = demo;

  // Both capabilities cover the same windows and remote URLs, so write is granted by the first and
  // denied by the second, while read is only granted.
  Capability remote;
  remote.windows = {"w-*"};
  remote.webviews = {"panel"};
  remote.local = false;
  remote.remote_urls = {"https://erp.example.test/*"};
  remote.permissions = {"demo:default"};
  Capability locked;
  locked.windows = {"w-*"};
  locked.local = false;
  locked.remote_urls = {"https://erp.example.test/*"};
  locked.permissions = {"demo:locked"};

  auto tables = resolve_permissions(manifests, {remote, locked});
  ASSERT_TRUE(tables.ok()) << tables.error();
  // Only allow-read has both a command and a scope, so a single command scope results. This is
  // read before the tables are moved from.
  ASSERT_EQ(tables->command_scopes.size(), 1u);
  const CommandAuthority table(manifests, std::move(*tables), false);

  const auto erp = origin_of(kErpPage);
  const auto elsewhere = origin_of("https://other.example.test/");
  // A matching window or a matching web view is enough: "w-1" fits "w-*", and "panel" admits the
  // call from window "other". With neither, the call gets no grants.
  EXPECT_TRUE(table.resolve_grants("plugin:demo|read", "w-1", "x", erp));
  EXPECT_TRUE(table.resolve_grants("plugin:demo|read", "other", "panel", erp));
  EXPECT_FALSE(table.resolve_grants("plugin:demo|read", "other", "x", erp));
  EXPECT_FALSE(table.resolve_grants("plugin:demo|read", "w-1", "x", elsewhere));
  // Both capabilities set local to false, so the application's own page gets nothing from them.
  EXPECT_FALSE(table.resolve_grants("plugin:demo|read", "w-1", "x", origin_of(kLocalPage)));
  EXPECT_FALSE(table.resolve_grants("plugin:demo|write", "w-1", "x", erp));

  const auto read = table.resolve_grants("plugin:demo|read", "w-1", "x", erp);
  const auto scopes = table.scopes_for(read, "demo");
  EXPECT_EQ(scopes.allow, (std::vector<nlohmann::json>{{{"path", "/a"}}}));

  // One unknown permission name fails the whole derivation. The name is then made valid, which
  // leaves the window pattern "a***" as the only cause of the second failure.
  Capability broken;
  broken.permissions = {"demo:nosuch"};
  EXPECT_FALSE(resolve_permissions(manifests, {broken}).ok());
  broken.permissions = {"demo:default"};
  broken.windows = {"a***"};
  EXPECT_FALSE(resolve_permissions(manifests, {broken}).ok());
}

// The last argument says the application has a manifest of its own. With empty tables greet then
// finds no grant, although the shared authority lets the same call through.
TEST(Permissions, AppManifestMakesOwnCommandsChecked) {
  const CommandAuthority table(build_permission_manifests(), {}, true);
  const auto decision = table.check_call("greet", "main", "main", origin_of(kLocalPage));
  ASSERT_FALSE(decision.ok());
  EXPECT_EQ(decision.error(), "Command greet not allowed by ACL");
}

}  // namespace
}  // namespace quendal::bridge
