#include "bridge/greet.hpp"

#include "bridge/args.hpp"

namespace quendal::bridge {

std::string greeting_for(std::string_view name) {
  return "Hello, " + std::string(name) + "! You've been greeted from C++!";
}

bool handle_app_command(InvokeCall& call, const Responder& respond) {
  if (call.command != "greet") return false;
  auto name = args::required_string(call, "greet", "name", args::kBorrowedString);
  respond(name ? InvokeReply::ok(greeting_for(*name)) : InvokeReply::error_message(name.error()));
  return true;
}

}  // namespace quendal::bridge
