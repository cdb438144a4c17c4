#pragma once
// The decisions of the app scheme ("quendal://localhost/..."): which path a request names, and
// the complete response for it. The engine glue only moves these records in and out.

#include <string>
#include <string_view>

#include "base/scheme.hpp"
#include "base/url.hpp"
#include "web/asset_table.hpp"
#include "web/resolve_asset.hpp"

namespace quendal::web {

// The path of an app-scheme URL: the text after "quendal://localhost", cut at the first "?" or
// "#". A URL with any other host names the empty path, so it is served as the root.
std::string app_request_path(std::string_view request_uri);

// The answer to one app-scheme request. Only the URL is consulted: every method, body and
// header (a Range included) gets the same complete answer. Status 200 carries exactly the
// headers Access-Control-Allow-Origin and Content-Type; a failure is status 500 with a
// text/plain body holding the failure's text.
base::SchemeResponse serve_app_request(const AssetTable& table, std::string_view window_origin,
                                        std::string_view request_uri, const AssetLog& log = {});

// The origin that app-scheme responses grant, taken from the web view's start URL:
// scheme://host, with ":port" only for a port other than the scheme's default; "null" for a
// data: URL or a URL without a host.
std::string window_origin_of(const base::Url& start_url);

}  // namespace quendal::web
