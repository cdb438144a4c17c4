/*
 * Turns embedded script templates into finished page scripts by text substitution. Each render
 * function pairs slot names with values and hands them to one shared filler, which works on its
 * own copy of the template. Data values are first turned into quoted literals, while code is
 * inserted raw.
 */
#include "bridge/page_scripts_render.hpp"

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/page_scripts.hpp"
#include "bridge/wire_names.hpp"

namespace quendal::bridge {

std::string script_string(std::string_view text) {
  // The result includes its own quotes, so a"b comes out as "a\"b". With the replace handler,
  // invalid UTF-8 becomes U+FFFD; the default handler would throw.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A slot missing from the template is a mistake in the embedded script, not a run-time
// condition, hence the exception.
std::string fill_script_slots(std::string_view script,
                              std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string text(script);
  for (const auto& [name, value] : values) {
    const std::string slot = "__TEMPLATE_" + std::string(name) + "__";
    std::size_t at = text.find(slot);
    if (at == std::string::npos) throw std::logic_error("page script has no slot " + slot);
    // The search resumes after the inserted value, so a value containing its own slot name cannot
    // loop forever. An empty value resumes at the same offset, where the following text now
    // starts.
    for (; at != std::string::npos; at = text.find(slot, at + value.size())) {
      text.replace(at, slot.size(), value);
    }
  }
  return text;
}

std::string render_transport_script(std::string_view invoke_key) {
  return fill_script_slots(scripts::bridge_transport,
                           {{"invoke_key", script_string(invoke_key)},
                            {"os_name", script_string("linux")},
                            {"fetch_channel_data_command", script_string(bridge::wire::kChannelFetchCommand)},
                            {"callback_header", script_string(bridge::wire::kCallbackHeader)},
                            {"error_header", script_string(bridge::wire::kErrorHeader)},
                            {"invoke_key_header", script_string(bridge::wire::kInvokeKeyHeader)},
                            {"response_header", script_string(bridge::wire::kResponseHeader)}});
}

std::string render_metadata_script(std::string_view window_label, std::string_view webview_label) {
  return fill_script_slots(scripts::bridge_metadata,
                           {{"window_label", script_string(window_label)},
                            {"webview_label", script_string(webview_label)}});
}

std::string render_core_script(bool freeze_prototype) {
  // This value is code, so it skips script_string, whose quotes would make it a mere string. When
  // false, the slot is still required and is replaced by nothing.
  return fill_script_slots(scripts::bridge_core,
                           {{"freeze_prototype", freeze_prototype ? "Object.freeze(Object.prototype)" : ""}});
}


}  // namespace quendal::bridge
