/*
 * Turns a request path into a relative asset name, then probes the table with up to four keys in a
 * fixed order and stops at the first hit. The hit's bytes go through a lossy UTF-8 pass when its
 * key ends in ".html", and the type is chosen from those bytes and the requested name. A miss with
 * a successor is reported as a debug line; when the last key misses too, the same text goes to the
 * log and into the Failure.
 */
#include "web/resolve_asset.hpp"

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
  const auto emit = [&](AssetLogLevel level, const std::string& line) {
    if (log) log(level, line);
  };

  // One trailing slash goes before decoding, so "/" becomes empty and then "index.html", while an
  // encoded "%2F" at the end stays part of the name.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string requested = base::utf8_lossy(base::percent_decode(path));
  if (requested.empty()) {
    requested = "index.html";
  } else if (requested.starts_with('/')) {
    requested.erase(0, 1);
  }

  struct Attempt {
    std::string key;
    std::string miss_line;  // emitted when this key misses and the next one is tried
  };
  // For "/index" the keys are "/index", "/index.html", "/index/index.html" and "/index.html"; the
  // second one hits. The last entry has no miss line, because its miss is the overall failure.
  const Attempt attempts[] = {
      {key_of(requested), AssetTexts::fallback_to_html(requested)},
      {key_of(requested + ".html"), AssetTexts::fallback_to_folder_index(requested)},
      {key_of(requested + "/index.html"), AssetTexts::fallback_to_start_page(requested)},
      {key_of("index.html"), {}},
  };
  for (const auto& attempt : attempts) {
    auto bytes = table.get(attempt.key);
    if (!bytes) {
      if (!attempt.miss_line.empty()) emit(AssetLogLevel::debug, attempt.miss_line);
      continue;
    }
    if (attempt.key.ends_with(".html")) {
      const std::string text =
          base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      bytes->assign(text.begin(), text.end());
    }
    // The suffix comes from the requested name, not from the key that hit, so "/missing.svg"
    // answered by the starter page is still typed "image/svg+xml".
    std::string mime_type = choose_mime_type(*bytes, requested);
    return ResolvedAsset{std::move(*bytes), std::move(mime_type)};
  }
  const std::string message = AssetTexts::not_found(requested);
  emit(AssetLogLevel::error, message);
  return Failure{message};
}

}  // namespace quendal::web
