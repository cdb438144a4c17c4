#pragma once
// The script-message fallback transport: reading the text a page posts to the "ipc" message
// handler, and the scripts that carry the answers back.

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/channel.hpp"
#include "bridge/invoke.hpp"
#include "base/result.hpp"
#include "base/url.hpp"

namespace quendal::bridge {

// Larger JSON objects and arrays are handed to JSON.parse as a string, which engines read far
// faster than the same value written as a script literal.
inline constexpr std::size_t kJsonParseThresholdBytes = 10240;
// Longest string literal the page's engine accepts (2^30 - 2).
inline constexpr std::size_t kMaxScriptStringLength = 1073741822;

// Reads the JSON object {cmd, callback, error, payload, options?, __BRIDGE_INVOKE_KEY__}. The
// origin is the posting web view's URL. The failure is the parser's message, which the glue
// shows in the page's console.
Result<InvokeCall> parse_script_message(std::string_view text, const base::Url& page_url);

// The script that logs a message that could not be read: console.error("<message>").
std::string console_error_script(std::string_view message);

// `json` as it goes into an evaluated script: long objects and arrays become
// JSON.parse('<escaped>'), everything else stays as it is.
std::string json_for_script(std::string_view json);

// The script that answers `call`, which arrived by script message, with `reply`. Large
// successful answers go through the channel sending rules and may be parked in `queue`.
std::string script_message_reply_script(const InvokeCall& call, const InvokeReply& reply, ChannelDataQueue& queue);

}  // namespace quendal::bridge
