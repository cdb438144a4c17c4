/*
 * Turns one request into either a finished response or an admitted call, leaving at the first
 * check that fails.
 */
#include "shell/ipc_route.hpp"

#include "bridge/ipc_request.hpp"

namespace quendal::shell {

IpcRoute route_ipc_request(base::SchemeRequest request, const WindowOfWebview& window_of, const AdmitCall& admit) {
  if (request.method == "OPTIONS") return bridge::ipc_options_response();
  if (request.method != "POST") return bridge::ipc_method_not_allowed_response();
  const auto window_label = window_of(request.webview_label);
  if (!window_label) return bridge::ipc_failure_response(bridge::kWebviewUnavailable);
  auto headers = bridge::read_ipc_headers(request);
  if (!headers) return bridge::ipc_failure_response(headers.error());
  auto admitted = admit(std::move(headers->call));
  if (!admitted) return bridge::ipc_unanswered_response();
  auto& call = admitted->call();
  if (auto body = bridge::read_ipc_body(request, headers->body_type, call); !body) {
    return bridge::ipc_failure_response(body.error());
  }
  // The label found before admission is set last, after the body has been read into the call, so
  // that reading cannot replace it.
  call.window_label = *window_label;
  return std::move(*admitted);
}

}  // namespace quendal::shell
