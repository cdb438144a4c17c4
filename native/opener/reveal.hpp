#pragma once
// Showing files selected in the desktop's file manager.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quendal::opener {

// Every path in its canonical absolute form (symbolic links followed); the first that cannot be
// resolved fails with "{} (os error {})".
Result<std::vector<std::string>> canonical_paths(const std::vector<std::string>& paths);

// "file://" and the absolute path, each byte outside the URL standard's path-segment set
// percent-encoded ("/" stays the separator). A relative path fails with
// "Failed to convert path to file:// url".
Result<std::string> file_url(std::string_view absolute_path);

// Canonicalizes `paths`, then asks the file manager (org.freedesktop.FileManager1.ShowItems) to
// show them; when that fails and there is an item, asks the desktop portal
// (org.freedesktop.portal.OpenURI.OpenDirectory) to open the folder of the first one. Uses its
// own session-bus connection, closed before returning. Blocks until the bus has answered.
Result<void> reveal_items_in_dir(const std::vector<std::string>& paths);

}  // namespace quendal::opener
