#include "assets/asset_index.h"

namespace vorlix {

int probe(const KeyIndex& index, std::string_view key) {
  if (index.buckets.empty()) return -1;
  const std::size_t mask = index.buckets.size() - 1;
  return index.buckets[key_hash(key, index.seed) & mask];
}

std::optional<BuiltIndex> build_key_index(std::span<const std::string_view> keys) {
  std::size_t size = 1;
  while (size < keys.size() * 2) size *= 2;
  for (std::uint32_t seed = 0; seed < 1'000'000; ++seed) {
    BuiltIndex built{seed, std::vector<std::int16_t>(size, -1)};
    bool separated = true;
    for (std::size_t i = 0; i < keys.size() && separated; ++i) {
      auto& slot = built.buckets[key_hash(keys[i], seed) & (size - 1)];
      separated = slot < 0;
      slot = static_cast<std::int16_t>(i);
    }
    if (separated) return built;
  }
  return std::nullopt;
}

}  // namespace vorlix
