#pragma once
// The event facility's listeners: which page listens for which event on which target, and the
// scripts that deliver an emitted event to them.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quendal::shell {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;

  // {kind: "Any"} / {kind: "Window", label: "main"} / a plain text meaning AnyLabel.
  static Result<EventTarget> from_json(const nlohmann::json& value);
};

// Event names: non-empty, alphanumeric and "-", "/", ":", "_" only.
Result<void> check_event_name(std::string_view event);

class EventRegistry {
 public:
  struct Delivery {
    std::string webview_label;
    std::string script;
  };

  std::uint32_t listen(std::string event, EventTarget target, std::string webview_label, std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t event_id);
  // A document was replaced: its page-side callbacks are gone, so are its listeners.
  void forget_webview(std::string_view webview_label);

  // Scripts delivering `payload` to every listener of `event` (emitted_to absent: all of them;
  // present: those whose target accepts it).
  std::vector<Delivery> deliveries(std::string_view event, const std::optional<EventTarget>& emitted_to,
                                   const nlohmann::json& payload) const;

  // Whether a page listens for `event` on the window `window_label` itself (the close hold).
  bool has_window_listener(std::string_view event, std::string_view window_label) const;

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    EventTarget target;
    std::string webview_label;
    std::uint32_t handler;
  };

  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace quendal::shell
