#pragma once
// The client's own error page, with its "{{name}}" fields unfilled. It is embedded apart from the
// asset table: it is shown in place of a page that failed to load, never served by the app
// scheme, so "quendal://localhost/error.html" is an unknown path like any other.

#include <string_view>

namespace quendal::web {

// The page's template, as it lies in the executable.
std::string_view error_page_template();

}  // namespace quendal::web
