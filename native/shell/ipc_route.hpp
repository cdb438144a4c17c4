#pragma once
// Which answer an "ipc" scheme request gets before any command runs: the method decides first,
// then whether the web view that sent it is still alive, then whether its headers read as a call,
// then the invoke key (a wrong key is released unanswered, its body never read), then the body.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/scheme.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/invoke.hpp"

namespace quendal::shell {

// The window label of a live web view, or nothing when no web view has that label.
using WindowOfWebview = std::function<std::optional<std::string>(std::string_view webview_label)>;

// Either the response to send at once, or the admitted call (labels filled in) to hand to the
// dispatcher, which then does not compare its key again.
using IpcRoute = std::variant<base::SchemeResponse, bridge::AdmittedCall>;

// The dispatcher's admission: the call back, admitted, when its invoke key is this run's.
// The call is handed over by reference to an rvalue, so that the function wrapper moves it once,
// into the admitted call, and not once more for each layer of wrapping.
using AdmitCall = std::function<std::optional<bridge::AdmittedCall>(bridge::InvokeCall&& call)>;

IpcRoute route_ipc_request(base::SchemeRequest request, const WindowOfWebview& window_of, const AdmitCall& admit);

}  // namespace quendal::shell
