#pragma once
// Where a page's call enters the dispatcher, over either transport: a request of the ipc scheme,
// answered as the request's response, and the script message a page resends when the scheme
// fails, answered by a script that runs the page's callback.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/scheme.hpp"
#include "base/url.hpp"
#include "bridge/channel.hpp"
#include "bridge/dispatch.hpp"
#include "gtk/scheme.hpp"
#include "shell/shell_host.hpp"

namespace quendal::gtk {

class IpcEntry {
 public:
  // The window of a web view's label; nothing when there is no such web view.
  using WindowOf = std::function<std::optional<std::string>(std::string_view webview_label)>;

  IpcEntry(bridge::Dispatcher& dispatcher, bridge::ChannelDataQueue& channel_queue, WindowOf window_of)
      : dispatcher_(dispatcher), channel_queue_(channel_queue), window_of_(std::move(window_of)) {}
  IpcEntry(const IpcEntry&) = delete;
  IpcEntry& operator=(const IpcEntry&) = delete;

  // A request of the ipc scheme (main thread).
  void handle_request(base::SchemeRequest request, SchemeCompletion done);
  // The text of a script message from the web view `webview_label`, in the window `window_label`,
  // whose page is at `page_url`. The reply's script runs through `reply_to`, the web views' owner,
  // which outlives every reply.
  void handle_script_message(const std::string& webview_label, const std::string& window_label,
                             const base::Url& page_url, const std::string& text, shell::ScriptRunner& reply_to);

 private:
  bridge::Dispatcher& dispatcher_;
  bridge::ChannelDataQueue& channel_queue_;
  WindowOf window_of_;
};

}  // namespace quendal::gtk
