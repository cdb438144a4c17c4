/*
 * Keeps plugins in registration order, first in a list and then in a store guarded by a mutex.
 * Both replace a plugin of the same name through replace_or_append. The store's find and snapshot
 * copy shared pointers out, so callers can run plugin code unlocked, while initialize_all holds
 * the lock throughout.
 */
#include "bridge/plugin_store.hpp"

#include <algorithm>

#include "bridge/wire_names.hpp"

namespace quendal::bridge {
namespace {

void replace_or_append(std::vector<PluginPtr>& plugins, PluginPtr plugin) {
  const auto name = plugin->name();
  // Erasing comes first, or the new plugin would be removed too. The parameter keeps that plugin
  // alive meanwhile, even if the list held the same object.
  std::erase_if(plugins, [name](const PluginPtr& existing) { return existing->name() == name; });
  plugins.push_back(std::move(plugin));
}

}  // namespace

Result<void> PluginList::add(PluginPtr plugin) {
  const auto name = plugin->name();
  if (name == bridge::wire::kCorePluginName || name == bridge::wire::kBridgePluginName) {
    return Failure{"plugin name `" + std::string(name) + "` is reserved"};
  }
  replace_or_append(plugins_, std::move(plugin));
  return {};
}

PluginStore::PluginStore(PluginList list) : plugins_(list.plugins()) {}

void PluginStore::add(PluginPtr plugin) {
  std::lock_guard lock(mutex_);
  replace_or_append(plugins_, std::move(plugin));
}

PluginPtr PluginStore::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(plugins_.begin(), plugins_.end(),
                                  [name](const PluginPtr& plugin) { return plugin->name() == name; });
  return found == plugins_.end() ? nullptr : *found;
}

std::vector<PluginPtr> PluginStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return plugins_;
}

Result<std::vector<UriSchemeProtocol>> PluginStore::uri_scheme_protocols(
    const std::vector<std::string>& reserved) const {
  std::vector<UriSchemeProtocol> protocols;
  std::vector<std::string> taken = reserved;
  for (const auto& plugin : snapshot()) {
    for (auto& protocol : plugin->uri_scheme_protocols()) {
      if (std::find(taken.begin(), taken.end(), protocol.scheme) != taken.end()) {
        return Failure{"plugin " + std::string(plugin->name()) + " registers the URI scheme `" + protocol.scheme +
                       "`, which is already registered"};
      }
      // The scheme is recorded before the move empties `protocol`. Comparison is exact: if two
      // plugins serve "reports", the later one is named in the failure.
      taken.push_back(protocol.scheme);
      protocols.push_back(std::move(protocol));
    }
  }
  return protocols;
}

Result<void> PluginStore::initialize_all(const std::function<const nlohmann::json*(std::string_view)>& settings_for) {
  // A plugin's initialize must not call back into this store, since the mutex is not recursive.
  // After a failure the earlier plugins stay initialized and the later ones are not reached.
  std::lock_guard lock(mutex_);
  for (const auto& plugin : plugins_) {
    if (auto done = plugin->initialize(settings_for(plugin->name())); !done) {
      return Failure{"plugin " + std::string(plugin->name()) + " failed to initialize: " + done.error()};
    }
  }
  return {};
}

}  // namespace quendal::bridge
