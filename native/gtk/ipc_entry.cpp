/*
 * Turns a page's call into a dispatcher call and the dispatcher's reply into what the page's
 * transport expects. A scheme request is routed first and may be answered without being
 * dispatched; a script message is parsed, labelled and dispatched, and its reply goes back as a
 * script.
 */
#include "gtk/ipc_entry.hpp"

#include <utility>
#include <variant>

#include "bridge/ipc_request.hpp"
#include "bridge/script_message.hpp"
#include "shell/ipc_route.hpp"

namespace quendal::gtk {

void IpcEntry::handle_request(base::SchemeRequest request, SchemeCompletion done) {
  auto route = shell::route_ipc_request(std::move(request), window_of_,
                                        [this](bridge::InvokeCall&& call) { return dispatcher_.admit(std::move(call)); });
  if (auto* response = std::get_if<base::SchemeResponse>(&route)) return done(std::move(*response));
  // Here the route holds an admitted call; `done` moves into the reply callback, since the early
  // return above did not use it.
  dispatcher_.dispatch(std::get<bridge::AdmittedCall>(std::move(route)),
                       [done = std::move(done)](bridge::InvokeReply reply) {
                         done(bridge::ipc_reply_response(std::move(reply)));
                       });
}

void IpcEntry::handle_script_message(const std::string& webview_label, const std::string& window_label,
                                     const base::Url& page_url, const std::string& text,
                                     shell::ScriptRunner& reply_to) {
  auto call = bridge::parse_script_message(text, page_url);
  if (!call) return reply_to.evaluate_script(webview_label, bridge::console_error_script(call.error()));
  // The labels come from the caller, not from the message text, and must be set before
  // reply_context is copied.
  call->window_label = window_label;
  call->webview_label = webview_label;
  // The reply needs the call's ids, labels, origin and command; not its arguments and headers,
  // which can be large, so they are kept out of the copy.
  auto body = std::exchange(call->body, {});
  auto headers = std::exchange(call->headers, {});
  const auto reply_context = *call;
  call->body = std::move(body);
  call->headers = std::move(headers);
  // The label is captured by value because the reply may come after this method returns;
  // channel_queue_ is reached through `this`, so the entry must outlive pending replies.
  dispatcher_.dispatch(std::move(*call), [this, &reply_to, webview_label, reply_context](bridge::InvokeReply reply) {
    reply_to.evaluate_script(webview_label, bridge::script_message_reply_script(reply_context, reply, channel_queue_));
  });
}

}  // namespace quendal::gtk
