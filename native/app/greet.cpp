/*
 * Answers one command with a greeting, or with the argument error when the name cannot be read.
 */
#include "app/greet.hpp"

#include "bridge/args.hpp"

namespace quendal::app {

std::string greeting_for(std::string_view name) {
  return "Hello, " + std::string(name) + "! You've been greeted from C++!";
}

bool handle_app_command(bridge::InvokeCall& call, const bridge::Responder& respond) {
  // For another command, respond stays uncalled and false tells the caller it was not claimed.
  if (call.command != "greet") return false;
  auto name = bridge::args::required_string(call, "greet", "name", bridge::args::kBorrowedString);
  respond(name ? bridge::InvokeReply::ok(greeting_for(*name)) : bridge::InvokeReply::error_message(name.error()));
  return true;
}

}  // namespace quendal::app
