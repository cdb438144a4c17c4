#pragma once
// The engine's web-content sandbox for every web context the client makes.

#include <webkit2/webkit2.h>

namespace quendal::gtk {

// Turns the sandbox on for `context` before its first web process starts. The first call checks
// once that the sandbox can run; when it cannot, the process ends with one fatal line (see
// shell/sandbox.hpp for the choice).
void confine_web_content(WebKitWebContext* context);

}  // namespace quendal::gtk
