/*
 * Keeps a table of page listeners and turns an emitted event into callback scripts for those that
 * match. The id from listen, paired with the event name, is what unlisten needs to remove the
 * entry. Delivery filters by name, then by target, and returns each script with its web view's
 * label, leaving the running to the caller. One mutex guards both the table and the id counter.
 * Names are not checked on registration; check_event_name is a separate call.
 */
#include "shell/event_registry.hpp"

#include <algorithm>
#include <cctype>

#include "bridge/channel.hpp"
#include "bridge/invoke.hpp"

namespace quendal::shell {
namespace {

// The order of the tests matters: Any on either side wins, then AnyLabel compares labels whatever
// the other kind is, and only then are the concrete kinds compared.
bool accepts(const EventTarget& listener, const EventTarget& emitted) {
  using Kind = EventTarget::Kind;
  if (listener.kind == Kind::Any || emitted.kind == Kind::Any) return true;
  if (listener.kind == Kind::AnyLabel || emitted.kind == Kind::AnyLabel) return listener.label == emitted.label;
  // App matches only App. Without this test, an App listener, whose label is empty, would match a
  // window target with an empty label.
  if (listener.kind == Kind::App || emitted.kind == Kind::App) return listener.kind == emitted.kind;
  // A window and its web view share the label "main"; window events reach either kind.
  return listener.label == emitted.label;
}

}  // namespace

Result<EventTarget> EventTarget::from_json(const nlohmann::json& value) {
  if (value.is_null()) return EventTarget{};
  if (value.is_string()) return EventTarget{Kind::AnyLabel, value.get<std::string>()};
  if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string()) {
    return Failure{"invalid event target"};
  }
  const auto kind = value["kind"].get<std::string>();
  // A missing or non-text label becomes empty instead of failing, so {kind: "Window"} parses with
  // the label "".
  const auto label = value.contains("label") && value["label"].is_string() ? value["label"].get<std::string>() : "";
  if (kind == "Any") return EventTarget{Kind::Any, ""};
  if (kind == "App") return EventTarget{Kind::App, ""};
  if (kind == "AnyLabel") return EventTarget{Kind::AnyLabel, label};
  if (kind == "Window") return EventTarget{Kind::Window, label};
  if (kind == "Webview") return EventTarget{Kind::Webview, label};
  if (kind == "WebviewWindow") return EventTarget{Kind::WebviewWindow, label};
  return Failure{"invalid event target kind `" + kind + "`"};
}

Result<void> check_event_name(std::string_view event) {
  const bool valid = !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
    // The cast matters for bytes above 127: isalnum has undefined behaviour for a negative char
    // other than EOF.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!valid) return Failure{"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."};
  return {};
}

std::uint32_t EventRegistry::listen(std::string event, EventTarget target, std::string webview_label,
                                    std::uint32_t handler) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(target), std::move(webview_label), handler});
  return id;
}

void EventRegistry::unlisten(std::string_view event, std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  // Both must match: a known id under another event's name removes nothing, and neither does an
  // unknown id.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

void EventRegistry::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

std::vector<EventRegistry::Delivery> EventRegistry::deliveries(std::string_view event,
                                                               const std::optional<EventTarget>& emitted_to,
                                                               const nlohmann::json& payload) const {
  std::lock_guard lock(mutex_);
  std::vector<Delivery> out;
  for (const auto& listener : listeners_) {
    if (listener.event != event) continue;
    if (emitted_to && !accepts(listener.target, *emitted_to)) continue;
    // Built per listener because the message carries that listener's own id.
    const nlohmann::json message = {{"event", listener.event}, {"id", listener.id}, {"payload", payload}};
    out.push_back({listener.webview_label, bridge::run_callback_script(listener.handler, bridge::to_json_text(message)) + ";"});
  }
  return out;
}

bool EventRegistry::has_window_listener(std::string_view event, std::string_view window_label) const {
  using Kind = EventTarget::Kind;
  std::lock_guard lock(mutex_);
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    // Narrower than accepts: Any and Webview listeners can receive a window's event but do not
    // count here.
    const bool on_window =
        l.target.kind == Kind::Window || l.target.kind == Kind::WebviewWindow || l.target.kind == Kind::AnyLabel;
    return l.event == event && on_window && l.target.label == window_label;
  });
}

}  // namespace quendal::shell
