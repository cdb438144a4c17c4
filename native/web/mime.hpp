#pragma once
// The MIME type an app-scheme response is served with: the body's leading bytes first, the
// request path's suffix second.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quendal::web {

// The type recognised from the body's leading bytes by the ordered signature list, or an
// empty text when no signature matches.
std::string_view sniff_mime_type(std::span<const std::uint8_t> body);

// The type for the text after the path's last "." (the whole path when it has none); any
// suffix the table does not know, and the empty one, gives "text/html".
std::string_view mime_type_for_suffix(std::string_view path);

// Sniffs the body unless the path ends with ".svg" (an SVG is XML to a sniffer and would lose
// its image type); a sniffed type other than "text/plain" wins, otherwise the suffix decides.
std::string choose_mime_type(std::span<const std::uint8_t> body, std::string_view path);

}  // namespace quendal::web
