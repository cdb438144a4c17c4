#pragma once
// The bridge's templated page-side scripts, rendered with this run's values. The constant ones
// are reached as embedded, through the generated "<layer>/page_scripts.hpp" of their layer.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace quendal::bridge {

// Replaces every `__TEMPLATE_<name>__` slot of `script` with its value; a slot the script lacks
// is a mistake in the embedded script (std::logic_error).
std::string fill_script_slots(std::string_view script,
                              std::initializer_list<std::pair<std::string_view, std::string>> values);

// A text as a script string literal (JSON's), which no value can break out of.
std::string script_string(std::string_view text);

// The transport, holding the invoke key in a closure variable (never on a global object), the
// operating system name and the channel fetch command.
std::string render_transport_script(std::string_view invoke_key);

// The window and web-view labels the document lives in.
std::string render_metadata_script(std::string_view window_label, std::string_view webview_label);

// Callbacks, invoke and the event internals; `freeze_prototype` puts
// "Object.freeze(Object.prototype)" at the head of its scope.
std::string render_core_script(bool freeze_prototype);


}  // namespace quendal::bridge
