#pragma once
// The program's own command handler: it knows exactly one command, `greet`.

#include "bridge/dispatch.hpp"

namespace quendal::app {

// "Hello, " + name + "! You've been greeted from C++!"
std::string greeting_for(std::string_view name);

// Claims "greet" (synchronous: answers before returning) and nothing else.
bool handle_app_command(bridge::InvokeCall& call, const bridge::Responder& respond);

}  // namespace quendal::app
