#pragma once
// Keeping the web engine's data directory private and its cookie file readable by the engine:
// the directory is the user's alone, the cookie file too, and a cookie file that an interrupted
// write left broken is repaired before the engine reads it.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quendal::shell {

// Whether the repair keeps `line`, one line of the cookie file without its line end;
// `terminated` says whether a line end followed it. Kept: every line the engine's cookie store
// writes, that is seven tab-separated fields with a non-empty domain and a numeric expiry, or
// eight with the SameSite policy ("#HttpOnly_" in front marks an HTTP-only cookie; the name may
// be empty, as for "Set-Cookie: =abc"), and, when terminated, blank lines and comments. Never a
// line holding a NUL byte: the engine's reader stops at the first one and loses every later
// cookie. A last line without its line end may be a cut-off piece of a cookie line, so only a
// whole cookie line is kept there.
bool keeps_cookie_line(std::string_view line, bool terminated);

// The cookie file's text with every line `keeps_cookie_line` keeps, each ended by "\n", and
// nothing else, so that the engine never appends a new cookie onto a broken line. Lines end
// where the engine's reader ends them, at "\n" or "\r" ("\r\n" counts as one end). Repairing the
// result again gives the same text.
std::string repair_cookie_text(std::string_view text);

// Creates the app's own data directory `directory` with mode 0700, and its missing parents as
// ordinary directories (0777 before the umask). An existing `directory` is made 0700 (an earlier
// version created it 0755); its parents are never changed. Fails with "could not create the
// data directory {}: {}", "the data directory {} is not a directory" or "could not make the data
// directory {} private: {}".
Result<void> make_private_directory(const std::string& directory);

// The engine's cookie file in the data directory `directory`: "cookies" in it.
std::string cookie_file_path(const std::string& directory);

// Makes the repaired cookie text durable before it replaces the old file; `fsync` in the
// program, a failing stand-in in the tests that show that no rename happens without it.
using SyncFile = int (*)(int fd);
int sync_file(int fd);

// Prepares the cookie file "cookies" in `directory` before the engine opens it: creates it
// empty with mode 0600 when missing (the engine's appends keep that mode), removes the group
// and other bits of an existing one and repairs it, all through one descriptor opened without
// following a link. A repair is written to "cookies.repair", made durable with `sync` and
// renamed over the file, so that a crash keeps either the old file or the whole new one.
// Anything but a regular file there is left to the engine. Other files are left alone.
Result<void> prepare_cookie_file(const std::string& directory, SyncFile sync = sync_file);

}  // namespace quendal::shell
