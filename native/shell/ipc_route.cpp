#include "shell/ipc_route.hpp"

#include "bridge/ipc_request.hpp"

namespace quendal::shell {

IpcRoute route_ipc_request(base::SchemeRequest request, const WindowOfWebview& window_of, const AdmitsKey& admits_key) {
  if (request.method == "OPTIONS") return bridge::ipc_options_response();
  if (request.method != "POST") return bridge::ipc_method_not_allowed_response();
  const auto window_label = window_of(request.webview_label);
  if (!window_label) return bridge::ipc_failure_response(bridge::kWebviewUnavailable);
  auto call = bridge::read_ipc_headers(request);
  if (!call) return bridge::ipc_failure_response(call.error());
  if (!admits_key(*call)) return bridge::ipc_unanswered_response();
  if (auto body = bridge::read_ipc_body(request, *call); !body) return bridge::ipc_failure_response(body.error());
  call->window_label = *window_label;
  return std::move(*call);
}

}  // namespace quendal::shell
