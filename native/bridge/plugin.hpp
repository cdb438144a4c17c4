#pragma once
// A plugin of the shell: a named handler of page commands ("plugin:NAME|command"), with an
// optional script injected into every document and an optional navigation hook.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/invoke.hpp"
#include "base/result.hpp"
#include "base/scheme.hpp"
#include "base/url.hpp"

namespace quendal::bridge {

// A custom URI scheme a plugin serves in every web view. Its pages are local pages for the
// command authority. The handler runs on the main thread and answers exactly once, from any
// thread, through the completion.
struct UriSchemeProtocol {
  std::string scheme;  // lower case, e.g. "reports"
  std::function<void(base::SchemeRequest, std::function<void(base::SchemeResponse)>)> handler;
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;

  // Script run at document start in every main-frame document (wrapped by the shell in an
  // immediately invoked function). Empty when the plugin has none.
  virtual std::string initialization_script() const { return {}; }

  // Called once at start-up, in registration order, with the plugin's entry of the
  // configuration's plugin settings, or nullptr when there is none.
  virtual Result<void> initialize(const nlohmann::json* settings) {
    (void)settings;
    return {};
  }

  // The custom URI schemes this plugin serves; asked once, before the first web view exists.
  virtual std::vector<UriSchemeProtocol> uri_scheme_protocols() { return {}; }

  // Asked for every navigation; returning false refuses it.
  virtual bool allows_navigation(const base::Url& url) {
    (void)url;
    return true;
  }

  enum class PageLoad { Started, Finished };
  // Told when a web view's main frame starts and finishes loading `url`.
  virtual void on_page_load(std::string_view webview_label, const base::Url& url, PageLoad event) {
    (void)webview_label;
    (void)url;
    (void)event;
  }

  // Handles the inner command `command` (the part after "|"). Returns false when the plugin
  // does not know the command; otherwise the call is answered exactly once through `respond`,
  // before returning (synchronous) or later from any thread (asynchronous).
  virtual bool handle(std::string_view command, bridge::InvokeCall& call, const bridge::Responder& respond) = 0;
};

using PluginPtr = std::shared_ptr<Plugin>;

}  // namespace quendal::bridge
