#include "web/resolve_asset.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>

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

// An ".html" entry is served as UTF-8 text: invalid sequences become U+FFFD.
void clean_if_html(std::string_view key, std::vector<std::uint8_t>& bytes) {
  if (!key.ends_with(".html")) return;
  const std::string text = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  bytes.assign(text.begin(), text.end());
}

// The fallback chain. `serve(key, requested)` gives what the entry with that key is served as
// for the requested path P, or nothing when the key misses.
template <class Serve>
auto resolve_with(std::string_view path, const AssetLog& log, const Serve& serve)
    -> Result<typename std::invoke_result_t<const Serve&, const std::string&, const std::string&>::value_type> {
  const auto emit = [&](AssetLogLevel level, const std::string& line) {
    if (log) log(level, line);
  };

  if (path.ends_with('/')) path.remove_suffix(1);
  std::string requested = base::utf8_lossy(base::percent_decode(path));
  if (requested.empty()) {
    requested = "index.html";
  } else if (requested.starts_with('/')) {
    requested.erase(0, 1);
  }

  // The first key is tried before any miss line is built: a hit costs no text.
  if (auto served = serve(key_of(requested), requested)) return std::move(*served);
  emit(AssetLogLevel::debug, AssetTexts::fallback_to_html(requested));
  if (auto served = serve(key_of(requested + ".html"), requested)) return std::move(*served);
  emit(AssetLogLevel::debug, AssetTexts::fallback_to_folder_index(requested));
  if (auto served = serve(key_of(requested + "/index.html"), requested)) return std::move(*served);
  emit(AssetLogLevel::debug, AssetTexts::fallback_to_start_page(requested));
  if (auto served = serve(key_of("index.html"), requested)) return std::move(*served);
  const std::string message = AssetTexts::not_found(requested);
  emit(AssetLogLevel::error, message);
  return Failure{message};
}

}  // namespace

Result<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view path, const AssetLog& log) {
  return resolve_with(path, log, [&](const std::string& key, const std::string& requested) -> std::optional<ResolvedAsset> {
    auto bytes = table.get(key);
    if (!bytes) return std::nullopt;
    clean_if_html(key, *bytes);
    std::string mime_type = choose_mime_type(*bytes, requested);
    return ResolvedAsset{std::move(*bytes), std::move(mime_type)};
  });
}

void KeptAssets::decode_all() const {
  entries_.reserve(table_.entries().size());
  for (const auto& entry : table_.entries()) {
    Entry& kept = entries_.emplace_back();
    // Decoded through the table's own reader, so a kept entry is byte for byte what get gives.
    if (auto bytes = table_.get(entry.key)) {
      clean_if_html(entry.key, *bytes);
      kept.own_type = choose_mime_type(*bytes, entry.key.substr(1));
      kept.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    }
  }
  decoded_.store(true, std::memory_order_release);
}

const KeptAssets::Entry* KeptAssets::find(std::string_view key) const {
  const auto entries = table_.entries();
  const auto found = std::find_if(entries.begin(), entries.end(), [key](const AssetEntry& entry) { return entry.key == key; });
  if (found == entries.end()) return nullptr;
  std::call_once(once_, [this] { decode_all(); });
  return &entries_[static_cast<std::size_t>(found - entries.begin())];
}

Result<KeptAsset> resolve_kept_asset(const KeptAssets& assets, std::string_view path, const AssetLog& log) {
  return resolve_with(path, log, [&](const std::string& key, const std::string& requested) -> std::optional<KeptAsset> {
    const auto* entry = assets.find(key);
    if (!entry || !entry->bytes) return std::nullopt;  // no such key, or a stream that does not decode
    // The type depends on the bytes and the requested path alone: asked for by its own key, an
    // entry has the type kept with it.
    const bool own_path = std::string_view(key).substr(1) == requested;
    return KeptAsset{entry->bytes, own_path ? entry->own_type : choose_mime_type(*entry->bytes, requested)};
  });
}

}  // namespace quendal::web
