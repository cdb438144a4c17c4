#pragma once
// Engine glue for custom URI schemes: turns a WebKitURISchemeRequest into a SchemeRequest record
// on the main thread and finishes the engine's request with a SchemeResponse.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "base/scheme.hpp"

namespace quendal::gtk {

// Finishes the request; callable once, from any thread (the finish itself runs on the main
// thread at default-idle priority, or at once when already there).
using SchemeCompletion = std::function<void(base::SchemeResponse)>;

// Called on the main thread for every request of the scheme.
using SchemeHandler = std::function<void(base::SchemeRequest, SchemeCompletion)>;

// Marks `scheme` secure (and nothing else) and installs `handler` on `context`.
void register_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler);

// A request's body read from the engine's `stream` (the scheme entry's reader): whole, or a
// fault once it holds more than `limit` bytes (it is not read further) or the stream fails.
base::BodyRead read_stream_body(GInputStream* stream, std::size_t limit);

// For tests only: while set, a large body gets no mapping, as when the address space runs
// short, so that it is read piece by piece.
void set_body_mappings_refused_for_tests(bool refused);

// The label under which the shell keeps a web view (set when the view is created).
void set_webview_label(WebKitWebView* view, const std::string& label);
std::string webview_label(WebKitWebView* view);

}  // namespace quendal::gtk
