/*
 * Returns a borrowed view of the page text in scripts::web_error_page.
 */
#include "web/error_page.hpp"

#include "web/embedded_pages.hpp"

namespace quendal::web {

std::string_view error_page_template() { return scripts::web_error_page; }

}  // namespace quendal::web
