#pragma once
// Where a download is saved and under which name: the desktop's download directory, the server's
// name made safe, a free name reserved on disk so that no existing file is ever replaced, and
// what a download that did not complete leaves behind.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quendal::shell {

// The desktop's download directory when the user-dirs setting names one (an absolute path),
// otherwise "Downloads" in the home directory.
std::string download_directory(const std::optional<std::string>& configured, std::string_view home);

// The server's suggested name as a plain file name: only the part after the last "/" or "\",
// no leading dots, no leading or trailing spaces (any of Unicode's, the no-break ones too),
// control characters and every character drawn as nothing (Unicode's default-ignorable ones:
// bidirectional controls, zero-width characters, the soft hyphen, fillers, variation selectors,
// tag characters …) replaced by "_", ill-formed UTF-8 replaced by U+FFFD; at most 237 bytes, cut
// before the extension so that the extension stays, which leaves room for the number of a
// copy and the partial file's suffix ("NAME (9999).wkdownload" has at most 255 bytes);
// "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// "invoices.csv" with number n: "invoices (n).csv"; no extension: "report (n)". A name that
// starts with its only dot has no extension.
std::string numbered_name(std::string_view name, unsigned number);

// Creates a new empty file in `directory` named `name`, or the first free numbered name, and
// returns its path. The exclusive create reserves the name, so two downloads of one name never
// get the same file and an existing file is never opened. Creates `directory` when missing.
// The file is created 0666 before the umask, so never executable.
Result<std::string> reserve_download_file(const std::string& directory, std::string_view name);

// The name under which the engine writes a download until it is complete.
std::string partial_download_path(std::string_view path);

// Removes what a download that did not complete leaves at `path`: the file it reserved, while
// that is still empty, and the engine's partial file beside it. Symbolic links are never
// followed; a file that is not empty at `path` is kept.
void remove_unfinished_download(const std::string& path);

}  // namespace quendal::shell
