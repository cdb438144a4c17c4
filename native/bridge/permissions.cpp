/*
 * Turns a compiled-in table of plugin commands into lookup tables of which pages are granted or
 * denied which command. build_permission_manifests makes an allow and a deny rule from each
 * command name and a default set for each plugin key. resolve_permissions then follows a
 * capability's references through those sets down to single rules and writes one grant per command
 * and origin rule. A finished grant answers two separate questions about a call, one on its origin
 * and one on its labels. The first bad reference or pattern ends the derivation with a Failure, so
 * partly filled tables are not returned.
 */
#include "bridge/permissions.hpp"

#include <set>
#include <utility>

#include "bridge/command_key.hpp"
#include "bridge/window_actions.hpp"

namespace quendal::bridge {
namespace {

using Names = std::vector<std::string_view>;

// What one plugin key declares: the commands it has rules for, and its "default" set in stored
// order. Every command gets the same pair of rules, so only the names are written down here.
struct PluginDeclaration {
  std::string_view key;
  Names commands;
  // Identifiers local to this key, such as "allow-listen", except under `core`, whose entries are
  // full references like "core:event:default".
  Names default_set;
};

// The window facility's queries are written here, its actions come from the one table that its
// plugin registers them from.
Names with_window_actions(Names commands) {
  // A name that is already present does no harm, since build_permission_manifests keeps the first
  // of two equal rules. The window default set relies on this step: the command behind
  // allow-internal-toggle-maximize is not in the written list, and without it resolving fails with
  // an unknown permission.
  for (const auto& action : kWindowActions) commands.push_back(action.first);
  return commands;
}

// Built on the first call and kept from then on, so references into it stay valid. Outside the
// `core` row, an entry in a default set needs its command in the same row, spelled with
// underscores: "allow-emit-to" resolves because "emit_to" is listed. The exception is
// allow-default-urls, which build_permission_manifests adds for the opener.
const std::vector<PluginDeclaration>& declarations() {
  static const std::vector<PluginDeclaration> table = {
      {"core",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier", "name",
        "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "supports_multiple_windows", "bridge_version", "version"},
       {"allow-version", "allow-name", "allow-bridge-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend", "remove",
        "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
        "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"},
       {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at", "allow-items",
        "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
        "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
        "allow-set-checked", "allow-set-icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname", "allow-extname",
        "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
        "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
        "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"core:window",
       with_window_actions({"activity_name", "available_monitors", "create", "current_monitor", "cursor_position",
        "get_all_windows", "inner_position", "inner_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
        "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
        "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
        "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
        "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
        "set_effects", "set_enabled", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
        "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
        "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
        "set_skip_taskbar", "set_theme", "set_title_bar_style", "set_visible_on_all_workspaces",
        "start_resize_dragging", "theme", "title"}),
       {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position", "allow-inner-size",
        "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized", "allow-is-focused",
        "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
        "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor", "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
        "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier", "allow-internal-toggle-maximize"}},
      {"opener",
       {"open_path", "open_url", "reveal_item_in_dir"},
       {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
  };
  return table;
}

constexpr std::string_view kDefaultSet = "default";
// The colon is part of the prefix, so the bare key `core` is not cut.
constexpr std::string_view kCoreFacilityPrefix = "core:";

// Gives the spelling used in rule names: "emit_to" becomes "emit-to", from which allow-emit-to and
// deny-emit-to are formed.
std::string hyphenated(std::string_view command) {
  std::string text(command);
  for (char& c : text) {
    if (c == '_') c = '-';
  }
  return text;
}

// The opener's default URL scope: mail, telephone and web links.
PermissionRule opener_default_urls() {
  PermissionRule rule;
  rule.identifier = "allow-default-urls";
  rule.scope_allow = std::vector<ScopeValue>{};
  // Each entry is an object with one key, for example {"url": "tel:*"}. The rule names no command,
  // so resolve_permissions files the four entries under the plugin's global scope.
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) rule.scope_allow->push_back({{"url", url}});
  return rule;
}

// Grants and global scopes are filed under this shorter name: "core:window" gives "window", while
// "opener" and "core" come back unchanged. The result is a view into the argument's text and must
// not outlive it.
std::string_view plugin_name_of(std::string_view plugin_key) {
  if (plugin_key.starts_with(kCoreFacilityPrefix)) plugin_key.remove_prefix(kCoreFacilityPrefix.size());
  return plugin_key;
}

Failure derivation_error(std::string_view what) { return Failure{"permission table: " + std::string(what)}; }

// Stops at the first pattern that does not compile and names it in the failure. An empty list
// gives an empty result, which is no error.
Result<std::vector<base::Glob>> compile_all(const std::vector<std::string>& patterns) {
  std::vector<base::Glob> compiled;
  compiled.reserve(patterns.size());
  for (const auto& pattern : patterns) {
    auto glob = base::Glob::compile(pattern);
    if (!glob) return derivation_error("pattern " + pattern + ": " + glob.error());
    compiled.push_back(std::move(*glob));
  }
  return compiled;
}

// A rule reached from a capability, with the plugin key that declares it.
struct ReachedRule {
  // Points into the manifest table, as `rule` does, so that table must outlive the entry.
  std::string_view plugin_key;
  const PermissionRule* rule;
};

// Walks references depth-first in their stored order. Each reference is expanded once, so a
// rule reached through two sets still yields one grant per command.
class ReferenceExpander {
 public:
  explicit ReferenceExpander(const ManifestTable& manifests) : manifests_(manifests) {}

  Result<void> expand(std::string_view reference) {
    // Marking the reference before its members are expanded also ends a cycle of sets: coming back
    // to it succeeds without adding anything.
    if (!visited_.emplace(reference).second) return {};
    // The last colon divides, because a key may hold one itself: "core:window:allow-title" splits
    // into "core:window" and "allow-title", and "core:default" into "core" and "default".
    const auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) return derivation_error("reference " + std::string(reference) + " names no plugin");
    const auto key = reference.substr(0, colon);
    const auto identifier = reference.substr(colon + 1);
    const auto manifest = manifests_.find(key);
    if (manifest == manifests_.end()) return derivation_error("no manifest for " + std::string(key));

    const PermissionGroup* group = nullptr;
    // Sets are looked up before rules, so a set hides a rule of the same identifier. Without a
    // default_group, "default" is looked up like other names.
    if (identifier == kDefaultSet && manifest->second.default_group) {
      group = &*manifest->second.default_group;
    } else if (const auto found = manifest->second.groups.find(identifier); found != manifest->second.groups.end()) {
      group = &found->second;
    }
    if (group) {
      for (const auto& member : group->permissions) {
        // Sets of the key `core` gather other keys' sets and name them fully; every other
        // plugin's sets name its own rules by identifier.
        auto result = expand(key == kCorePluginKey ? member : std::string(key) + ":" + member);
        if (!result) return result;
      }
      return {};
    }
    const auto rule = manifest->second.permissions.find(identifier);
    if (rule == manifest->second.permissions.end()) return derivation_error("unknown permission " + std::string(reference));
    // The key is taken from the manifest and not from `key`, which views the caller's text; for a
    // member expanded above, that text is a temporary string.
    reached_.push_back({manifest->first, &rule->second});
    return {};
  }

  const std::vector<ReachedRule>& reached() const { return reached_; }

 private:
  const ManifestTable& manifests_;
  // Lives as long as the expander, and resolve_permissions makes one per capability, so a rule
  // reached by two capabilities yields grants for both.
  std::set<std::string, std::less<>> visited_;
  std::vector<ReachedRule> reached_;
};

void append(std::vector<ScopeValue>& to, const std::optional<std::vector<ScopeValue>>& entries) {
  if (entries) to.insert(to.end(), entries->begin(), entries->end());
}

// A list that is present but empty counts as no entries, so such a rule uses up no scope id and
// creates no scope.
bool has_scope_entries(const PermissionRule& rule) {
  return (rule.scope_allow && !rule.scope_allow->empty()) || (rule.scope_deny && !rule.scope_deny->empty());
}

}  // namespace

// Keys each rule by its identifier within its plugin. For "emit_to" under core:event the map gains
// allow-emit-to, with the command in allowed_commands, and deny-emit-to, with it in
// denied_commands. `groups` stays empty, as the default set is the only one made here.
ManifestTable build_permission_manifests() {
  ManifestTable manifests;
  for (const auto& declaration : declarations()) {
    PermissionManifest manifest;
    for (const auto command : declaration.commands) {
      const auto name = hyphenated(command);
      PermissionRule allow;
      allow.identifier = "allow-" + name;
      allow.allowed_commands = {std::string(command)};
      PermissionRule deny;
      deny.identifier = "deny-" + name;
      deny.denied_commands = {std::string(command)};
      // The key is copied before the rule is moved, because a pair builds its first member first.
      manifest.permissions.emplace(allow.identifier, std::move(allow));
      manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    if (declaration.key == kOpenerPluginKey) {
      auto urls = opener_default_urls();
      manifest.permissions.emplace(urls.identifier, std::move(urls));
    }
    PermissionGroup group{std::string(kDefaultSet), "", {}};
    for (const auto reference : declaration.default_set) group.permissions.emplace_back(reference);
    manifest.default_group = std::move(group);
    manifests.emplace(declaration.key, std::move(manifest));
  }
  return manifests;
}

// `webviews` stays empty, so these grants match by window label alone and cover whatever web view
// the matching window holds. With no remote URLs, each allowed command gets a single grant shape.
Capability main_capability() {
  Capability capability;
  capability.windows = {"main"};
  capability.local = true;
  capability.permissions = {"core:default", "opener:default"};
  return capability;
}

// A local grant never covers a remote page, and a remote grant never covers a local one, whatever
// its URL. A remote grant without a pattern covers nothing.
bool CommandGrant::origin_applies(const CallOrigin& origin) const {
  if (local) return origin.local;
  return !origin.local && remote_url && remote_url->matches(origin.url);
}

// One match in either list is enough; with both lists empty the grant reaches no call.
bool CommandGrant::matches_labels(std::string_view window_label, std::string_view webview_label) const {
  for (const auto& pattern : webviews) {
    if (pattern.matches(webview_label)) return true;
  }
  for (const auto& pattern : windows) {
    if (pattern.matches(window_label)) return true;
  }
  return false;
}

Result<ResolvedPermissions> resolve_permissions(const ManifestTable& manifests,
                                                const std::vector<Capability>& capabilities) {
  ResolvedPermissions tables;
  // Counts on across capabilities, so a scope id is unique within the whole result.
  ScopeId next_scope_id = 1;
  for (const auto& capability : capabilities) {
    ReferenceExpander expander(manifests);
    for (const auto& reference : capability.permissions) {
      auto expanded = expander.expand(reference);
      if (!expanded) return expanded.failure();
    }

    // The grant shapes this capability hands out: one per origin rule, patterns compiled once.
    auto windows = compile_all(capability.windows);
    if (!windows) return windows.failure();
    auto webviews = compile_all(capability.webviews);
    if (!webviews) return webviews.failure();
    std::vector<CommandGrant> shapes;
    // The scope id is left empty because it belongs to the rule; add_grants sets it on each copy.
    // A local capability with two remote URLs ends up with three shapes.
    if (capability.local) shapes.push_back(CommandGrant{true, std::nullopt, *windows, *webviews, std::nullopt});
    for (const auto& url : capability.remote_urls) {
      auto pattern = base::Glob::compile(url);
      if (!pattern) return derivation_error("remote URL pattern " + url + ": " + pattern.error());
      shapes.push_back(CommandGrant{false, std::move(*pattern), *windows, *webviews, std::nullopt});
    }

    for (const auto& reached : expander.reached()) {
      // Plain names rather than a structured binding: the lambda below captures plugin_key.
      const std::string_view plugin_key = reached.plugin_key;
      const auto& rule = reached.rule;
      const bool names_commands = !rule->allowed_commands.empty() || !rule->denied_commands.empty();
      // Filled only for a rule that has both commands and scope entries. For the opener's
      // allow-default-urls it stays empty, and global_scopes["opener"] gains four allow entries.
      std::optional<ScopeId> scope_id;
      if (has_scope_entries(*rule)) {
        // Entries of a rule that names no command belong to the whole plugin; otherwise they
        // travel with that rule's grants under a scope id of their own.
        ScopeLists& scope = names_commands ? tables.command_scopes[scope_id.emplace(next_scope_id++)]
                                           : tables.global_scopes[std::string(plugin_name_of(plugin_key))];
        append(scope.allow, rule->scope_allow);
        append(scope.deny, rule->scope_deny);
      }
      const auto add_grants = [&](GrantTable& table, const std::vector<std::string>& commands) {
        for (const auto& command : commands) {
          // The entry is created even when the capability has no shapes, which leaves the command
          // with an empty grant list. Grants from several rules and capabilities add up here; none
          // replaces another.
          auto& grants = table[plugin_command_key(plugin_name_of(plugin_key), command)];
          for (const auto& shape : shapes) {
            grants.push_back(shape);
            grants.back().scope_id = scope_id;
          }
        }
      };
      add_grants(tables.allowed, rule->allowed_commands);
      // Both lists of a rule share its scope id. Allowed and denied grants go to separate tables
      // and are not weighed against each other here.
      add_grants(tables.denied, rule->denied_commands);
    }
  }
  return tables;
}

}  // namespace quendal::bridge
