#pragma once
// Turns a request path of the app scheme into an embedded asset: percent-decoding, the
// fallback chain that ends at the starter page, and the MIME type.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "web/asset_table.hpp"

namespace quendal::web {

struct ResolvedAsset {
  std::vector<std::uint8_t> bytes;  // decoded, owned by the response that carries them
  std::string mime_type;            // without parameters, e.g. "text/javascript"
};

enum class AssetLogLevel { debug, error };

// Receives the diagnostic lines of a resolution. The program installs none, so by default the
// lines are dropped; tests pass one to read them.
using AssetLog = std::function<void(AssetLogLevel, const std::string&)>;

// Percent-decodes the path, looks it up with the fallbacks ".html", "/index.html" and finally
// "index.html", and fails with "asset not found: " + the decoded path when all four miss.
Result<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view path, const AssetLog& log = {});

}  // namespace quendal::web
