#pragma once
// Keeping the web engine's data directory private and its cookie file readable by the engine:
// the directory is the user's alone, the cookie file too, and a cookie file that an interrupted
// write left broken is repaired before the engine reads it.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quendal::shell {

// The cookie file's text with every complete line kept and nothing else lost to a broken one:
// a cookie line is seven tab-separated fields with a numeric expiry,
// or eight with the SameSite policy (the engine's text format;
// "#HttpOnly_" in front marks an HTTP-only cookie); comments and blank lines stay. A line that
// is neither is dropped, so that the engine never appends a new cookie onto it. A last line
// without its newline is completed when it is a whole cookie line and dropped otherwise.
std::string repair_cookie_text(std::string_view text);

// Creates `directory` and its missing parents with mode 0700 (existing ones keep their mode).
// Fails with "could not create the data directory {}: {}".
Result<void> make_private_directory(const std::string& directory);

// The engine's cookie file in the data directory `directory`: "cookies" in it.
std::string cookie_file_path(const std::string& directory);

// Prepares the cookie file (cookie_file_path) in `directory` before the engine opens it: repairs it
// (rewritten through a temporary file and a rename, so that a crash keeps the old file), creates
// it empty with mode 0600 when missing (the engine's appends keep that mode), and removes the
// group and other bits of an existing one. Other files are left alone.
Result<void> prepare_cookie_file(const std::string& directory);

}  // namespace quendal::shell
