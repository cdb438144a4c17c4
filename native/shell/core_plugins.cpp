#include "shell/core_plugins.hpp"

#include <filesystem>

#include "bridge/args.hpp"
#include "bridge/window_actions.hpp"
#include "bridge/wire_names.hpp"
#include "shell/directories.hpp"
#include "shell/facilities.hpp"
#include "shell/page_scripts.hpp"

namespace quendal::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Window and web-view commands name their target by `label`; the caller's own label otherwise.
std::string target_label(const bridge::InvokeCall& call, std::string_view command) {
  // The result wraps an optional, so both layers are tested. A failed read and an absent label
  // alike select the caller's own window.
  auto label = bridge::args::optional_string(call, command, "label");
  return label && label->has_value() ? **label : call.window_label;
}

// Common frame of the commands that take one `path` and compute on its text. The transforms passed
// in below are purely lexical: the path need not exist, and no symbolic link is followed.
// `command` is handed to the argument reader along with the name of the member.
Result<json> path_text_command(bridge::InvokeCall& call, std::string_view command,
                               const std::function<json(const fs::path&)>& transform) {
  auto path = bridge::args::required_string(call, command, "path");
  if (!path) return path.failure();
  return transform(fs::path(*path));
}

bridge::PluginPtr make_path_plugin(const std::string& identifier) {
  auto plugin = std::make_shared<TablePlugin>("path", std::string(scripts::shell_path_plugin));
  // The identifier is captured by copy because the handler outlives the parameter of this
  // function.
  plugin->add("resolve_directory", [identifier](bridge::InvokeCall& call) -> Result<json> {
    auto directory = bridge::args::required_u32(call, "resolve_directory", "directory");
    if (!directory) return directory.failure();
    auto relative = bridge::args::optional_string(call, "resolve_directory", "path");
    if (!relative) return relative.failure();
    auto resolved = resolve_directory(DirectoryEnvironment::current(), *directory, identifier, *relative);
    if (!resolved) return resolved.failure();
    return json(*resolved);
  });
  plugin->add("resolve", [](bridge::InvokeCall& call) -> Result<json> {
    auto paths = bridge::args::required_path_list(call, "resolve", "paths");
    if (!paths) return paths.failure();
    std::error_code error;
    // The error_code overload does not throw when the working directory cannot be read, for
    // example after it was removed; the page gets a failure reply instead.
    const auto cwd = fs::current_path(error);
    if (error) return Failure{"the working directory is unavailable: " + error.message()};
    return json(resolve_paths(cwd.string(), *paths));
  });
  plugin->add("basename", [](auto& call) {
    // A trailing slash leaves an empty file name: "/a/b" gives "b", but "/a/b/" gives "".
    return path_text_command(call, "basename", [](const fs::path& p) { return json(p.filename().string()); });
  });
  plugin->add("dirname", [](auto& call) {
    // Cuts at the last separator, so "/a/b" gives "/a" and "/a/b/" gives "/a/b".
    return path_text_command(call, "dirname", [](const fs::path& p) { return json(p.parent_path().string()); });
  });
  plugin->add("extname", [](auto& call) {
    return path_text_command(call, "extname", [](const fs::path& p) {
      // extension() includes the dot, which substr(1) removes: "a.tar.gz" gives ".gz" and then
      // "gz". A name without an extension, such as "notes" or ".profile", gives an empty text, on
      // which substr(1) would throw, hence the test.
      const auto ext = p.extension().string();
      return json(ext.empty() ? ext : ext.substr(1));
    });
  });
  plugin->add("is_absolute", [](auto& call) {
    return path_text_command(call, "is_absolute", [](const fs::path& p) { return json(p.is_absolute()); });
  });
  plugin->add("normalize", [](auto& call) {
    // Resolves "." and ".." in the text alone: "a/./b/../c" becomes "a/c". If b is a symbolic
    // link, the result may name another file than the original path did.
    return path_text_command(call, "normalize", [](const fs::path& p) { return json(p.lexically_normal().string()); });
  });
  plugin->add("join", [](bridge::InvokeCall& call) -> Result<json> {
    auto paths = bridge::args::required_path_list(call, "join", "paths");
    if (!paths) return paths.failure();
    fs::path joined;
    // An absolute part replaces everything joined before it: "a", "/b", "c" gives "/b/c". An empty
    // list gives an empty text.
    for (const auto& part : *paths) joined /= part;
    return json(joined.lexically_normal().string());
  });
  return plugin;
}

bridge::PluginPtr make_event_plugin(ShellHost& host, EventRegistry& events) {
  auto plugin = std::make_shared<TablePlugin>("event");
  // Everything is checked before the registry is touched, so a call with a bad name, target or
  // handler leaves no listener behind. The listener is registered under the label of the calling
  // web view, which comes from the call and not from an argument.
  plugin->add("listen", [&events](bridge::InvokeCall& call) -> Result<json> {
    auto event = bridge::args::required_string(call, "listen", "event");
    if (!event) return event.failure();
    if (auto valid = check_event_name(*event); !valid) return valid.failure();
    auto target_value = bridge::args::optional_value(call, "listen", "target");
    if (!target_value) return target_value.failure();
    // An absent target is passed on as JSON null, so from_json alone decides what a listener
    // without a target means.
    auto target = EventTarget::from_json(target_value->value_or(json()));
    if (!target) return target.failure();
    auto handler = bridge::args::required_u32(call, "listen", "handler");
    if (!handler) return handler.failure();
    return json(events.listen(*event, *target, call.webview_label, *handler));
  });
  plugin->add("unlisten", [&events](bridge::InvokeCall& call) -> Result<json> {
    auto event = bridge::args::required_string(call, "unlisten", "event");
    if (!event) return event.failure();
    auto id = bridge::args::required_u32(call, "unlisten", "eventId");
    if (!id) return id.failure();
    // The reply is null whatever the registry finds for this event and id.
    events.unlisten(*event, *id);
    return json();
  });
  // Shared by emit and emit_to. Only emit_to requires and parses a target; for emit it stays
  // empty, which is how emit_event learns that none was named. An absent payload is delivered as
  // JSON null.
  const auto emit_command = [&host, &events](bridge::InvokeCall& call, std::string_view command,
                                             bool targeted) -> Result<json> {
    auto event = bridge::args::required_string(call, command, "event");
    if (!event) return event.failure();
    if (auto valid = check_event_name(*event); !valid) return valid.failure();
    auto payload = bridge::args::optional_value(call, command, "payload");
    if (!payload) return payload.failure();
    std::optional<EventTarget> target;
    if (targeted) {
      auto target_value = bridge::args::required_value(call, command, "target");
      if (!target_value) return target_value.failure();
      auto parsed = EventTarget::from_json(*target_value);
      if (!parsed) return parsed.failure();
      target = *parsed;
    }
    emit_event(host, events, *event, target, payload->value_or(json()));
    return json();
  };
  // Both handlers hold their own copy of emit_command, because the local one ends with this
  // function.
  plugin->add("emit", [emit_command](auto& call) { return emit_command(call, "emit", false); });
  plugin->add("emit_to", [emit_command](auto& call) { return emit_command(call, "emit_to", true); });
  return plugin;
}

json monitor_or_null(const std::optional<Monitor>& monitor) { return monitor ? monitor_json(*monitor) : json(); }

bridge::PluginPtr make_window_plugin(ShellHost& host, NativeHost& native) {
  auto plugin = std::make_shared<TablePlugin>("window", std::string(scripts::shell_window_drag));
  plugin->add("available_monitors", [&native](bridge::InvokeCall&) -> Result<json> {
    json all = json::array();
    for (const auto& monitor : native.monitors()) all.push_back(monitor_json(monitor));
    return all;
  });
  plugin->add("primary_monitor", [&native](bridge::InvokeCall&) -> Result<json> {
    return monitor_or_null(native.primary_monitor());
  });
  plugin->add("current_monitor", [&host, &native](bridge::InvokeCall& call) -> Result<json> {
    const auto label = target_label(call, "current_monitor");
    // The window is looked up first to keep two cases apart: an unknown label is a failure, while
    // a known window for which no monitor is found replies null.
    if (!host.window_state(label)) return Failure{"window not found"};
    return monitor_or_null(native.window_monitor(label));
  });
  plugin->add("monitor_from_point", [&native](bridge::InvokeCall& call) -> Result<json> {
    auto x = bridge::args::required_f64(call, "monitor_from_point", "x");
    if (!x) return x.failure();
    auto y = bridge::args::required_f64(call, "monitor_from_point", "y");
    if (!y) return y.failure();
    return monitor_or_null(monitor_at(native.monitors(), *x, *y));
  });
  plugin->add("cursor_position", [&native](bridge::InvokeCall&) -> Result<json> {
    const auto point = native.cursor_position();
    // A missing position is reported as a failure, unlike a missing monitor, which is null.
    if (!point) return Failure{"the pointer position is unavailable"};
    return json{{"x", point->x}, {"y", point->y}};
  });
  // Concepts of mobile systems (an activity, a scene) that a desktop window does not have.
  for (const char* command : {"activity_name", "scene_identifier"}) {
    // Registered although they cannot work, so that the page gets this message; for a name not in
    // the table, handle only returns false.
    plugin->add(command, [command](bridge::InvokeCall&) -> Result<json> {
      return Failure{"`" + std::string(command) + "` is not supported on this platform"};
    });
  }
  // Makes the handler of a command that reads one value from a window's state, with the lookup and
  // its failure in one place. The handler keeps `command` as a string_view, so the text passed in
  // must live as long as the plugin. String literals do; a temporary std::string would not.
  const auto query = [&host](std::string_view command, std::function<json(const WindowState&)> read) {
    return [&host, command, read](bridge::InvokeCall& call) -> Result<json> {
      const auto state = host.window_state(target_label(call, command));
      if (!state) return Failure{"window not found"};
      return read(*state);
    };
  };
  plugin->add("title", query("title", [](const WindowState& s) { return json(s.title); }));
  plugin->add("scale_factor", query("scale_factor", [](const WindowState& s) { return json(s.scale_factor); }));
  plugin->add("inner_size", query("inner_size", [](const WindowState& s) {
                return json{{"width", s.inner_width}, {"height", s.inner_height}};
              }));
  plugin->add("outer_size", query("outer_size", [](const WindowState& s) {
                return json{{"width", s.outer_width}, {"height", s.outer_height}};
              }));
  // Both position commands read the same x and y, so for the same state they give the same answer.
  const auto position = [](const WindowState& s) { return json{{"x", s.x}, {"y", s.y}}; };
  plugin->add("inner_position", query("inner_position", position));
  plugin->add("outer_position", query("outer_position", position));
  plugin->add("theme", query("theme", [](const WindowState& s) { return json(s.theme); }));
  // Pointers to members let one loop register the yes-or-no queries; a further flag needs only a
  // row here. The names are literals, as query requires.
  const std::pair<const char*, bool WindowState::*> flags[] = {
      {"is_fullscreen", &WindowState::fullscreen},   {"is_minimized", &WindowState::minimized},
      {"is_maximized", &WindowState::maximized},     {"is_focused", &WindowState::focused},
      {"is_decorated", &WindowState::decorated},     {"is_resizable", &WindowState::resizable},
      {"is_maximizable", &WindowState::maximizable}, {"is_minimizable", &WindowState::minimizable},
      {"is_closable", &WindowState::closable},       {"is_visible", &WindowState::visible},
      {"is_enabled", &WindowState::enabled},         {"is_always_on_top", &WindowState::always_on_top},
  };
  for (const auto& flag : flags) {
    const auto member = flag.second;  // a plain variable: lambdas may not capture a structured binding
    plugin->add(flag.first, query(flag.first, [member](const WindowState& s) { return json(s.*member); }));
  }
  plugin->add("get_all_windows", [&host](bridge::InvokeCall&) -> Result<json> { return json(host.window_labels()); });
  for (const auto& [name, found] : bridge::kWindowActions) {
    // Plain variables: lambdas may not capture a structured binding.
    const std::string_view command = name;
    // `command` above only views the text in the table, which must therefore outlive the handler.
    const bridge::WindowAction action = found;
    plugin->add(std::string(command), [&host, command, action](bridge::InvokeCall& call) -> Result<json> {
      const auto* body = std::get_if<json>(&call.body);
      // The whole JSON body is passed on as the arguments of the action. A body that is not JSON
      // counts as an empty object, so the host receives a JSON value in either case.
      auto done = host.window_command(target_label(call, command), action, body ? *body : json::object());
      if (!done) return done.failure();
      return json();
    });
  }
  return plugin;
}

bridge::PluginPtr make_webview_plugin(ShellHost& host, NativeHost& native) {
  auto plugin = std::make_shared<TablePlugin>("webview");
  // Turns missing bounds into a failure once for both commands below, each of which holds a copy
  // of this lambda.
  const auto bounds = [&native](bridge::InvokeCall& call, std::string_view command) -> Result<Rect> {
    const auto found = native.webview_bounds(target_label(call, command));
    if (!found) return Failure{"webview not found"};
    return *found;
  };
  plugin->add("webview_position", [bounds](bridge::InvokeCall& call) -> Result<json> {
    auto rect = bounds(call, "webview_position");
    if (!rect) return rect.failure();
    return json{{"x", rect->x}, {"y", rect->y}};
  });
  plugin->add("webview_size", [bounds](bridge::InvokeCall& call) -> Result<json> {
    auto rect = bounds(call, "webview_size");
    if (!rect) return rect.failure();
    return json{{"width", rect->width}, {"height", rect->height}};
  });
  plugin->add("internal_toggle_devtools", [&native](bridge::InvokeCall& call) -> Result<json> {
    if (auto done = native.toggle_devtools(target_label(call, "internal_toggle_devtools")); !done) return done.failure();
    return json();
  });
  plugin->add("get_all_webviews", [&host](bridge::InvokeCall&) -> Result<json> {
    json all = json::array();
    // The same label is reported for the web view and for its window. push_back turns the braced
    // pairs into one JSON object because each starts with a text.
    for (const auto& label : host.webview_labels()) all.push_back({{"label", label}, {"windowLabel", label}});
    return all;
  });
  return plugin;
}

bridge::PluginPtr make_app_plugin(AppIdentity identity, PluginListeners& listeners) {
  auto plugin = std::make_shared<TablePlugin>("app");
  // No application event fires on this desktop; listeners are still kept until removed or
  // until their document goes.
  plugin->add("register_listener", [&listeners](bridge::InvokeCall& call) -> Result<json> {
    auto event = bridge::args::required_string(call, "register_listener", "event");
    if (!event) return event.failure();
    auto channel = bridge::channel_argument(call, "register_listener", "handler");
    if (!channel) return channel.failure();
    // A listener is stored under the web view, the plugin name, the event and the channel.
    // remove_listener passes the same four parts, with the web view again taken from the call, so
    // a request names a listener of its own web view.
    listeners.add({call.webview_label, "app", *event, *channel});
    return json();
  });
  plugin->add("remove_listener", [&listeners](bridge::InvokeCall& call) -> Result<json> {
    auto event = bridge::args::required_string(call, "remove_listener", "event");
    if (!event) return event.failure();
    auto channel = bridge::args::required_u32(call, "remove_listener", "channelId");
    if (!channel) return channel.failure();
    listeners.remove(call.webview_label, "app", *event, *channel);
    return json();
  });
  // Each of these handlers copies just the field it returns, since `identity` is a parameter and
  // ends with this function.
  plugin->add("name", [name = identity.name](auto&) -> Result<json> { return json(name); });
  plugin->add("version", [version = identity.version](auto&) -> Result<json> { return json(version); });
  plugin->add("identifier", [id = identity.identifier](auto&) -> Result<json> { return json(id); });
  plugin->add("bridge_version", [v = identity.shell_version](auto&) -> Result<json> { return json(v); });
  plugin->add("bundle_type", [kind = identity.bundle_type](auto&) -> Result<json> {
    // Without a known bundle type the reply is null, not a failure.
    return kind ? json(*kind) : json();
  });
  plugin->add("supports_multiple_windows", [](auto&) -> Result<json> { return json(true); });
  return plugin;
}

}  // namespace

// Returns false without responding when the command is not in the table, so the caller still owes
// the reply. Otherwise the handler runs to its end, the reply goes out before the return, and true
// is returned even when that reply is an error.
bool TablePlugin::handle(std::string_view command, bridge::InvokeCall& call, const bridge::Responder& respond) {
  const auto found = commands_.find(command);
  if (found == commands_.end()) return false;
  auto result = found->second(call);
  respond(result ? bridge::InvokeReply::ok(*result) : bridge::InvokeReply::error_message(result.error()));
  return true;
}

void emit_event(ScriptRunner& host, const EventRegistry& events, std::string_view event,
                const std::optional<EventTarget>& emitted_to, const nlohmann::json& payload) {
  for (auto& delivery : events.deliveries(event, emitted_to, payload)) {
    host.evaluate_script(delivery.webview_label, std::move(delivery.script));
  }
}

// The plugins keep references to the host, the native layer, the event registry and the listener
// store, so what `services` refers to must outlive the returned list. The resource and image
// plugins are given the same resource store.
std::vector<bridge::PluginPtr> make_core_plugins(CoreServices services) {
  return {
      make_path_plugin(services.identity.identifier),
      make_event_plugin(services.host, services.events),
      make_window_plugin(services.host, services.native),
      make_webview_plugin(services.host, services.native),
      make_app_plugin(services.identity, services.state.listeners),
      make_resources_plugin(services.state.resources),
      make_image_plugin(services.state.resources, services.native),
      make_menu_plugin(services),
  };
}

json monitor_json(const Monitor& monitor) {
  const auto rect_json = [](const Rect& r) {
    return json{{"position", {{"x", r.x}, {"y", r.y}}}, {"size", {{"width", r.width}, {"height", r.height}}}};
  };
  // The monitor's own bounds form the top level, as "position" and "size", while the work area has
  // the same shape nested under "workArea". An empty name becomes null, so the page can tell a
  // nameless monitor from a named one.
  auto value = rect_json(monitor.bounds);
  value["name"] = monitor.name.empty() ? json() : json(monitor.name);
  value["workArea"] = rect_json(monitor.work_area);
  value["scaleFactor"] = monitor.scale_factor;
  return value;
}

// The first match in list order wins, which matters when monitors overlap, as mirrored ones do. A
// point outside all of them gives nothing, which monitor_from_point answers with null.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, double x, double y) {
  for (const auto& monitor : monitors) {
    if (monitor.bounds.contains(x, y)) return monitor;
  }
  return std::nullopt;
}

}  // namespace quendal::shell

namespace quendal::shell {
namespace {

// Serves the single command "fetch". It stands apart from TablePlugin, whose handlers yield a JSON
// result: here the reply is passed on just as fetch_channel_data made it.
class ChannelPlugin final : public bridge::Plugin {
 public:
  explicit ChannelPlugin(std::shared_ptr<bridge::ChannelDataQueue> queue) : queue_(std::move(queue)) {}
  std::string_view name() const override { return bridge::wire::kChannelPluginName; }
  bool handle(std::string_view command, bridge::InvokeCall& call, const bridge::Responder& respond) override {
    if (command != "fetch") return false;
    respond(bridge::fetch_channel_data(*queue_, call));
    return true;
  }

 private:
  // Shared ownership keeps the queue alive for as long as the plugin exists.
  std::shared_ptr<bridge::ChannelDataQueue> queue_;
};

}  // namespace

bridge::PluginPtr make_channel_plugin(std::shared_ptr<bridge::ChannelDataQueue> queue) {
  return std::make_shared<ChannelPlugin>(std::move(queue));
}

}  // namespace quendal::shell
