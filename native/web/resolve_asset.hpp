#pragma once
// Turns a request path of the app scheme into an embedded asset: percent-decoding, the
// fallback chain that ends at the starter page, and the MIME type.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/scheme.hpp"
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
// Every call decodes into a fresh buffer.
Result<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view path, const AssetLog& log = {});

// A table's entries as they are served, all decoded the first time any is asked for and then
// kept: a page asks for the same few files again and again, and decoding each time costs more
// than the few kilobytes the whole table holds. The kept bytes are never written, so every
// response shares them; safe to use from several threads at once.
class KeptAssets {
 public:
  explicit KeptAssets(AssetTable table) : table_(table) {}
  KeptAssets(const KeptAssets&) = delete;
  KeptAssets& operator=(const KeptAssets&) = delete;

  // What one entry is served as: its decoded bytes (an ".html" entry's passed through UTF-8, as
  // resolve_asset does) and the type it has when asked for by its own key.
  struct Entry {
    base::SharedBytes bytes;  // null when the entry's stream fails to decode
    std::string own_type;
  };

  // The entry with exactly this key, the table decoded now if it is not yet; null when no entry
  // has the key.
  const Entry* find(std::string_view key) const;
  // Whether the table is decoded, so that no lookup decodes any more.
  bool decoded() const { return decoded_.load(std::memory_order_acquire); }

 private:
  void decode_all() const;

  AssetTable table_;
  mutable std::once_flag once_;
  mutable std::vector<Entry> entries_;  // one per table entry, in the table's order
  mutable std::atomic<bool> decoded_{false};
};

// An asset resolved from kept entries: the shared bytes and the type for the requested path.
struct KeptAsset {
  base::SharedBytes bytes;
  std::string mime_type;
};

// resolve_asset over kept entries: the same chain, the same lines and the same answers, with no
// copy of the bytes.
Result<KeptAsset> resolve_kept_asset(const KeptAssets& assets, std::string_view path, const AssetLog& log = {});

}  // namespace quendal::web
