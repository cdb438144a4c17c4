#pragma once
// The shell's core facilities, registered as plugins in this order: path, event, window,
// webview, app, resources, image, menu. They answer the page-side global API; which of their
// commands a page may call is the command authority's decision, not theirs.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/channel.hpp"
#include "shell/event_registry.hpp"
#include "bridge/plugin.hpp"
#include "shell/native_host.hpp"
#include "shell/plugin_listeners.hpp"
#include "shell/resources.hpp"
#include "shell/shell_host.hpp"

namespace quendal::shell {

// The values the app facility reports.
struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
  std::optional<std::string> bundle_type;  // "deb", "rpm", "appimage", … or none
};

// A plugin whose synchronous commands are a table from name to function.
class TablePlugin : public bridge::Plugin {
 public:
  using Command = std::function<Result<nlohmann::json>(bridge::InvokeCall&)>;

  TablePlugin(std::string name, std::string script = {}) : name_(std::move(name)), script_(std::move(script)) {}

  std::string_view name() const override { return name_; }
  std::string initialization_script() const override { return script_; }
  bool handle(std::string_view command, bridge::InvokeCall& call, const bridge::Responder& respond) override;

  void add(std::string command, Command function) { commands_[std::move(command)] = std::move(function); }

 private:
  std::string name_;
  std::string script_;
  std::map<std::string, Command, std::less<>> commands_;
};

// The channel facility: its one command `fetch` hands out parked replies.
bridge::PluginPtr make_channel_plugin(std::shared_ptr<bridge::ChannelDataQueue> queue);

// What the core facilities keep per web view: resources and plugin listeners.
struct CoreState {
  ResourceTable resources;
  PluginListeners listeners;

  // The web view went away or replaced its document.
  void forget_webview(std::string_view webview_label) {
    resources.forget_webview(webview_label);
    listeners.forget_webview(webview_label);
  }
};

struct CoreServices {
  ShellHost& host;
  NativeHost& native;
  EventRegistry& events;
  CoreState& state;
  std::shared_ptr<bridge::ChannelDataQueue> channels;  // where large channel messages are parked
  AppIdentity identity;
};

std::vector<bridge::PluginPtr> make_core_plugins(CoreServices services);

// Emits `event` with `payload` to every listener (emitted_to absent) or to those of one target.
void emit_event(ScriptRunner& host, const EventRegistry& events, std::string_view event,
                const std::optional<EventTarget>& emitted_to, const nlohmann::json& payload);

}  // namespace quendal::shell
