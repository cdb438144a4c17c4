#pragma once
// Where a download is saved and under which name: the desktop's download directory, the
// server's name made safe, and a free name so that no existing file is ever replaced.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quendal::shell {

// The desktop's download directory when the user-dirs setting names one (an absolute path),
// otherwise "Downloads" in the home directory.
std::string download_directory(const std::optional<std::string>& configured, std::string_view home);

// The server's suggested name as a plain file name: only the part after the last "/" or "\",
// no leading dots or spaces, control characters replaced by "_"; "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// "invoices.csv" with number n: "invoices (n).csv"; no extension: "report (n)". A name that
// starts with its only dot has no extension.
std::string numbered_name(std::string_view name, unsigned number);

// Creates a new empty file in `directory` named `name`, or the first free numbered name, and
// returns its path. The exclusive create reserves the name, so two downloads of one name never
// get the same file and an existing file is never opened. Creates `directory` when missing.
Result<std::string> reserve_download_file(const std::string& directory, std::string_view name);

// The texts of the in-window notice, in the user's language.
std::string download_finished_text(std::string_view file_name);
std::string download_failed_text(std::string_view file_name, std::string_view reason);

}  // namespace quendal::shell
