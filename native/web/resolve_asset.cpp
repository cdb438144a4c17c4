#include "web/resolve_asset.hpp"

#include <optional>

#include "base/text.hpp"
#include "web/mime.hpp"

namespace quendal::web {
namespace {

// The diagnostic and error texts of asset resolution, all built here.
struct AssetTexts {
  static std::string fallback(std::string_view path, std::string_view next) {
    std::string line = "Asset `";
    line.append(path).append("` not found; fallback to ").append(next);
    return line;
  }
  static std::string fallback_to_html(std::string_view path) { return fallback(path, std::string(path) + ".html"); }
  static std::string fallback_to_folder_index(std::string_view path) {
    return fallback(path, std::string(path) + "/index.html");
  }
  static std::string fallback_to_start_page(std::string_view path) { return fallback(path, "index.html"); }
  static std::string not_found(std::string_view path) { return "asset not found: " + std::string(path); }
};

// Table keys begin with "/"; a relative text is taken from the frontend directory's root.
std::string key_of(std::string_view text) {
  if (text.starts_with('/')) return std::string(text);
  return "/" + std::string(text);
}

}  // namespace

Result<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view path, const AssetLog& log) {
  const auto emit = [&](AssetLogLevel level, auto&& line) {
    if (log) log(level, line());
  };

  if (path.ends_with('/')) path.remove_suffix(1);
  std::string requested = base::percent_decode(path);
  // Almost every path and page is valid UTF-8 already: only one that is not is rewritten.
  if (!base::is_utf8(requested)) requested = base::utf8_lossy(requested);
  if (requested.empty()) {
    requested = "index.html";
  } else if (requested.starts_with('/')) {
    requested.erase(0, 1);
  }

  // A key is looked up before the line of its miss is built, and a line only for a log that
  // takes it: a direct hit builds no text.
  const auto serve = [&](const std::string& key) -> std::optional<ResolvedAsset> {
    auto bytes = table.get(key);
    if (!bytes) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (key.ends_with(".html") && !base::is_utf8(text)) {
      const std::string clean = base::utf8_lossy(text);
      bytes->assign(clean.begin(), clean.end());
    }
    std::string mime_type = choose_mime_type(*bytes, requested);
    return ResolvedAsset{std::move(*bytes), std::move(mime_type)};
  };
  if (auto served = serve(key_of(requested))) return std::move(*served);
  emit(AssetLogLevel::debug, [&] { return AssetTexts::fallback_to_html(requested); });
  if (auto served = serve(key_of(requested + ".html"))) return std::move(*served);
  emit(AssetLogLevel::debug, [&] { return AssetTexts::fallback_to_folder_index(requested); });
  if (auto served = serve(key_of(requested + "/index.html"))) return std::move(*served);
  emit(AssetLogLevel::debug, [&] { return AssetTexts::fallback_to_start_page(requested); });
  if (auto served = serve(key_of("index.html"))) return std::move(*served);
  const std::string message = AssetTexts::not_found(requested);
  emit(AssetLogLevel::error, [&] { return message; });
  return Failure{message};
}

}  // namespace quendal::web
