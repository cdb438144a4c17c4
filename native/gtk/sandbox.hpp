#pragma once
// The engine's web-content sandbox for every web context the client makes.

#include <webkit2/webkit2.h>

namespace quendal::gtk {

// Starts the check whether the sandbox can run, in the background; once per process. Called
// early in start-up; confine_web_content starts it itself when it was not.
void start_sandbox_check();

// Turns the sandbox on for `context` before its first web process starts. The first call waits for
// the check; when the sandbox cannot run, the process ends with one fatal line (see
// shell/sandbox.hpp for the choice).
void confine_web_content(WebKitWebContext* context);

// Whether the helper processes are confined as the web content is: true unless the operator
// switched the sandbox off. Waits for the check; when the sandbox cannot run, the process ends
// as confine_web_content does.
bool web_content_confined();

}  // namespace quendal::gtk
