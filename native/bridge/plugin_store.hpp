#pragma once
// The ordered plugin list of the application builder and the plugin store of the running
// application.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/plugin.hpp"

namespace quendal::bridge {

// Collected before the application is built. Registering a plugin whose name is present removes
// the older entry and appends the new one; the reserved names "core" and "bridge" are refused.
class PluginList {
 public:
  Result<void> add(PluginPtr plugin);
  const std::vector<PluginPtr>& plugins() const { return plugins_; }

 private:
  std::vector<PluginPtr> plugins_;
};

// The running application's plugins, in registration order, behind a mutex. A command never
// runs under the lock: `find` copies the shared pointer out.
class PluginStore {
 public:
  PluginStore() = default;
  explicit PluginStore(PluginList list);

  void add(PluginPtr plugin);  // as PluginList::add, without the reserved-name check
  PluginPtr find(std::string_view name) const;
  std::vector<PluginPtr> snapshot() const;

  // Every plugin's custom URI schemes, in registration order; a scheme named twice, or one of
  // the shell's own (`reserved`), is refused with a text naming it and the plugin.
  Result<std::vector<UriSchemeProtocol>> uri_scheme_protocols(const std::vector<std::string>& reserved) const;

  // Initialises every plugin in order; the first failure names the plugin.
  Result<void> initialize_all(const std::function<const nlohmann::json*(std::string_view)>& settings_for);

 private:
  mutable std::mutex mutex_;
  std::vector<PluginPtr> plugins_;
};

}  // namespace quendal::bridge
