/*
 * Turns one app-scheme request into a finished response. serve_app_request reduces the URL to a
 * path, hands it to resolve_asset with the table and the log, and wraps either outcome in a
 * SchemeResponse. window_origin_of derives the origin string that such responses can grant.
 */
#include "web/app_scheme.hpp"

#include "base/names.hpp"

namespace quendal::web {
namespace {

constexpr std::string_view kAllowOriginHeader = "Access-Control-Allow-Origin";
constexpr std::string_view kContentTypeHeader = "Content-Type";

}  // namespace

std::string app_request_path(std::string_view request_uri) {
  // With neither mark present find_first_of gives npos, and substr then keeps the whole URL.
  request_uri = request_uri.substr(0, request_uri.find_first_of("?#"));
  if (!request_uri.starts_with(base::names::kAppOrigin)) return {};
  return std::string(request_uri.substr(base::names::kAppOrigin.size()));
}

base::SchemeResponse serve_app_request(const AssetTable& table, std::string_view window_origin,
                                        std::string_view request_uri, const AssetLog& log) {
  auto resolved = resolve_asset(table, app_request_path(request_uri), log);
  base::SchemeResponse response;
  if (!resolved) {
    // Every failure to resolve ends here, and the origin is granted as well, so the page's scripts
    // can read the error text.
    response.status = 500;
    response.headers = {{std::string(kContentTypeHeader), "text/plain"},
                        {std::string(kAllowOriginHeader), std::string(window_origin)}};
    response.body = base::to_bytes(resolved.error());
    return response;
  }
  response.status = 200;
  response.headers = {{std::string(kAllowOriginHeader), std::string(window_origin)},
                      {std::string(kContentTypeHeader), std::move(resolved->mime_type)}};
  response.body = std::move(resolved->bytes);
  return response;
}

std::string window_origin_of(const base::Url& start_url) {
  if (start_url.scheme == "data" || !start_url.has_host) return "null";
  return start_url.origin();
}

}  // namespace quendal::web
