#pragma once
// The dispatcher: every call from a page, whichever transport brought it, passes here on the
// main thread: invoke-key check, permission check, then routing to a plugin or to the program's
// own command handler.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/authority.hpp"
#include "bridge/invoke.hpp"
#include "bridge/plugin_store.hpp"

namespace quendal::bridge {

// The program's own handler: claims a call (returning true and answering it) or leaves it.
using CommandHandler = std::function<bool(InvokeCall&, const Responder&)>;

class Dispatcher;

// A call whose invoke key has been compared with this run's; only the dispatcher makes one, so a
// call handed on as this type is never compared again.
class AdmittedCall {
 public:
  InvokeCall& call() { return call_; }
  const InvokeCall& call() const { return call_; }

 private:
  friend class Dispatcher;
  explicit AdmittedCall(InvokeCall call) : call_(std::move(call)) {}
  InvokeCall call_;
};

class Dispatcher {
 public:
  Dispatcher(std::string invoke_key, CommandAuthority authority, bridge::PluginStore& plugins,
             CommandHandler app_handler, std::vector<std::string> plugin_schemes = {});

  // Admits the call and dispatches it; a call with a wrong invoke key is dropped unanswered.
  void dispatch(InvokeCall call, const Responder& respond);
  // Answers through `respond` exactly once.
  void dispatch(AdmittedCall admitted, const Responder& respond);

  // The call, admitted, when it carries this run's invoke key; otherwise nothing, and the one
  // diagnostic line on standard error. The custom scheme asks before it reads a request's body.
  std::optional<AdmittedCall> admit(InvokeCall call) const;

  // Whether a call of `command` from the page at `page_url` in that window and web view would
  // pass the permission check. The window asks before it tells a page of an event that only
  // pages allowed to listen may hear.
  bool permits(std::string_view command, std::string_view window_label, std::string_view webview_label,
               std::string_view page_url) const;

 private:
  std::string invoke_key_;
  mutable std::mutex authority_mutex_;
  CommandAuthority authority_;
  bridge::PluginStore& plugins_;
  CommandHandler app_handler_;
  std::vector<std::string> plugin_schemes_;
};

// The diagnostic line for a call with a wrong invoke key: the command and the key received, each
// cut to a few dozen bytes and with control bytes escaped. The expected key is never in it.
std::string wrong_key_line(const InvokeCall& call);

}  // namespace quendal::bridge
