#pragma once
// The bridge's wire names: what the native side and the page-side scripts must agree on.

#include <string_view>

namespace quendal::bridge::wire {

// The shell's own name in page-facing texts, and its reserved plugin names.
inline constexpr std::string_view kBridge = "Bridge";
inline constexpr std::string_view kBridgePluginName = "bridge";
inline constexpr std::string_view kCorePluginName = "core";

// The invoke transport's custom scheme and script-message handler.
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcMessageHandler = "ipc";

// Request headers of the invoke transport; the transport script is filled in with these names
// (render_transport_script).
inline constexpr std::string_view kInvokeKeyHeader = "Bridge-Invoke-Key";
inline constexpr std::string_view kCallbackHeader = "Bridge-Callback";
inline constexpr std::string_view kErrorHeader = "Bridge-Error";
inline constexpr std::string_view kResponseHeader = "Bridge-Response";
inline constexpr std::string_view kChannelIdHeader = "Bridge-Channel-Id";

// The channel facility's fetch command for parked replies.
inline constexpr std::string_view kChannelPluginName = "__BRIDGE_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__BRIDGE_CHANNEL__|fetch";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Window events reach pages under this prefix, e.g. "bridge://resize".
inline constexpr std::string_view kEventPrefix = "bridge://";
// The event facility's command by which a page starts to listen to an event.
inline constexpr std::string_view kEventListenCommand = "plugin:event|listen";

}  // namespace quendal::bridge::wire
