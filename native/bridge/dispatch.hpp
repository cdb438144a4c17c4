#pragma once
// The dispatcher: every call from a page, whichever transport brought it, passes here on the
// main thread: invoke-key check, permission check, then routing to a plugin or to the program's
// own command handler.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/authority.hpp"
#include "bridge/invoke.hpp"
#include "bridge/plugin_store.hpp"

namespace quendal::bridge {

// The program's own handler: claims a call (returning true and answering it) or leaves it.
using CommandHandler = std::function<bool(InvokeCall&, const Responder&)>;

class Dispatcher {
 public:
  Dispatcher(std::string invoke_key, CommandAuthority authority, bridge::PluginStore& plugins,
             CommandHandler app_handler, std::vector<std::string> plugin_schemes = {});

  // Answers through `respond` exactly once, except for a call with a wrong invoke key, which is
  // dropped unanswered (and reported by one line on standard error).
  void dispatch(InvokeCall call, const Responder& respond);

  // Whether the call carries this run's invoke key; on a mismatch writes the one diagnostic
  // line to standard error. The custom scheme asks before it reads a request's body.
  bool admits_key(const InvokeCall& call) const;

 private:
  std::string invoke_key_;
  mutable std::mutex authority_mutex_;
  CommandAuthority authority_;
  bridge::PluginStore& plugins_;
  CommandHandler app_handler_;
  std::vector<std::string> plugin_schemes_;
};

// A plugin command's name split at "|": "plugin:opener|open_url" → {"opener", "open_url"}.
struct PluginCommand {
  std::string plugin;
  std::string command;  // empty when there is no "|"
};
std::optional<PluginCommand> split_plugin_command(std::string_view command);

// The diagnostic line for a call with a wrong invoke key: the command and the key received, each
// cut to a few dozen bytes and with control bytes escaped. The expected key is never in it.
std::string wrong_key_line(const InvokeCall& call);

}  // namespace quendal::bridge
