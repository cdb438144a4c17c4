#pragma once
// The embedded frontend files: each stored as one complete brotli stream, keyed by "/" and the
// path relative to the frontend directory. Produced by the build (tools/asset_packer.cpp);
// static, read-only, shared without locks.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quendal::web {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The table compiled into this executable.
  static AssetTable embedded();

  // Decoded bytes of the entry with exactly this key, in a fresh buffer owned by the caller;
  // nothing when no entry has the key or its stream fails to decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

}  // namespace quendal::web
