/*
 * Takes a page's call through its checks and on to the code that answers it. The invoke key is
 * compared first, then the authority decides by command, labels and page origin, and the scopes it
 * yields are put on the call before a handler sees it. Plugin commands go to the plugin store,
 * other commands to the program's own handler. The authority is read under one mutex, which is
 * released before a handler runs.
 */
#include "bridge/dispatch.hpp"

#include <cstdio>

#include "bridge/command_key.hpp"
#include "bridge/errors.hpp"
#include "bridge/invoke_key.hpp"

namespace quendal::bridge {
namespace {

// Longest part of a page-controlled value shown in a diagnostic line.
constexpr std::size_t kShownBytes = 64;

// The received values are page-controlled: at most kShownBytes of them are printed, with
// non-printable bytes escaped, and a longer value says how long it was.
std::string printable(std::string_view text) {
  // Iterating as unsigned char keeps bytes from 0x80 up positive, so each escape has exactly two
  // digits. The backslash is escaped as well, so a printed "\x0a" always stands for a real newline
  // byte.
  std::string out;
  for (unsigned char c : text.substr(0, kShownBytes)) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  if (text.size() > kShownBytes) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace

Dispatcher::Dispatcher(std::string invoke_key, CommandAuthority authority, bridge::PluginStore& plugins,
                       CommandHandler app_handler, std::vector<std::string> plugin_schemes)
    : invoke_key_(std::move(invoke_key)),
      authority_(std::move(authority)),
      plugins_(plugins),
      app_handler_(std::move(app_handler)),
      plugin_schemes_(std::move(plugin_schemes)) {}

std::string wrong_key_line(const InvokeCall& call) {
  return "Bridge: dropped a call to `" + printable(call.command) + "` with a wrong invoke key: " +
         printable(call.invoke_key) + "\n";
}

// A call with a wrong key gets no reply: the line on stderr is its only trace, and the responder
// is not invoked.
std::optional<AdmittedCall> Dispatcher::admit(InvokeCall call) const {
  if (keys_equal(call.invoke_key, invoke_key_)) return AdmittedCall(std::move(call));
  std::fputs(wrong_key_line(call).c_str(), stderr);
  return std::nullopt;
}

// Asks the same question as dispatch without running anything. A page URL that does not parse is
// refused.
bool Dispatcher::permits(std::string_view command, std::string_view window_label, std::string_view webview_label,
                         std::string_view page_url) const {
  const auto page = base::Url::parse(page_url);
  if (!page) return false;
  const auto origin = classify_origin(*page, plugin_schemes_);
  std::lock_guard lock(authority_mutex_);
  return authority_.check_call(command, window_label, webview_label, origin).ok();
}

void Dispatcher::dispatch(InvokeCall call, const Responder& respond) {
  if (auto admitted = admit(std::move(call))) dispatch(std::move(*admitted), respond);
}

void Dispatcher::dispatch(AdmittedCall admitted, const Responder& respond) {
  InvokeCall& call = admitted.call();
  const auto origin = classify_origin(call.origin, plugin_schemes_);

  // Split before the authority is consulted, because the plugin name also selects the global scope
  // below.
  const auto plugin_command = split_plugin_command(call.command);
  {
    // The authority is read under its lock; the grants are copied out before the command runs.
    std::lock_guard lock(authority_mutex_);
    auto decision = authority_.check_call(call.command, call.window_label, call.webview_label, origin);
    if (!decision) {
      respond(InvokeReply::error_message(decision.error()));
      return;
    }
    // Replaces whatever scopes the call held, so handlers see only those derived from this
    // decision.
    call.scopes = authority_.scopes_for(*decision, plugin_command ? plugin_command->plugin : std::string(kAppAclKey));
  }

  if (plugin_command) {
    auto plugin = plugins_.find(plugin_command->plugin);
    if (!plugin) {
      respond(InvokeReply::error_message(errors::plugin_not_found(plugin_command->plugin)));
      return;
    }
    // False means the command is unknown to the plugin, so a handler that returns false must not
    // have responded, or the call would get two replies.
    if (!plugin->handle(plugin_command->command, call, respond)) {
      respond(InvokeReply::error_message(errors::command_not_found(plugin_command->command)));
    }
    return;
  }
  // The empty check comes first because calling an empty std::function throws.
  if (!app_handler_ || !app_handler_(call, respond)) {
    respond(InvokeReply::error_message(errors::command_not_found(call.command)));
  }
}

}  // namespace quendal::bridge
