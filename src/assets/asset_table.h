#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assets/asset_index.h"

namespace vorlix {

// One embedded file: its key ("/index.html") and its Brotli-compressed bytes.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;
};

struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// Constant data assembled at build time; the table only refers to it.
struct AssetTableData {
  std::span<const AssetEntry> entries;  // stored order
  KeyIndex index;
  std::span<const std::string_view> global_script_hashes;
  std::span<const PageScriptHashes> page_script_hashes;
  KeyIndex page_index;
};

// The program's embedded web files. Every operation only reads constant data,
// so any thread may call them at the same time.
class AssetTable {
 public:
  explicit AssetTable(AssetTableData data) : data_(data) {}

  // Nothing to prepare: the data is constant.
  void setup() const {}
  // The decompressed file; nullopt for a key not in the table (compared byte
  // for byte) and for an entry that does not decode, never a partial file.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // Every entry with its stored (compressed) bytes, in stored order.
  std::span<const AssetEntry> iterate() const { return data_.entries; }
  // The page's own script hashes, then the global ones.
  std::vector<std::string_view> script_hashes(std::string_view page) const;

 private:
  AssetTableData data_;
};

// The table generated from dist/ when the program was built.
AssetTableData embedded_asset_data();

}  // namespace vorlix
