#pragma once
// The listeners that pages register on a facility (addPluginListener): a channel per event,
// kept per web view and dropped with its document. Safe from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::shell {

class PluginListeners {
 public:
  struct Listener {
    std::string webview_label;
    std::string plugin;
    std::string event;
    std::uint32_t channel = 0;
  };

  void add(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
  }
  void remove(std::string_view webview_label, std::string_view plugin, std::string_view event, std::uint32_t channel) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) {
      return l.webview_label == webview_label && l.plugin == plugin && l.event == event && l.channel == channel;
    });
  }
  void forget_webview(std::string_view webview_label) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
  }
  std::vector<Listener> of(std::string_view plugin, std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<Listener> found;
    for (const auto& l : listeners_) {
      if (l.plugin == plugin && l.event == event) found.push_back(l);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
};

}  // namespace quendal::shell
