#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorlix {

// An exact-match index over a fixed key set: a seeded hash sends each key to a
// slot of its own, so a lookup is one hash, one probe and one key comparison.
// The build-time generator chooses the seed; the run-time lookup only reads.
struct KeyIndex {
  std::uint32_t seed = 0;
  std::span<const std::int16_t> buckets;  // entry number, or -1; size a power of two
};

// FNV-1a, started from the seed.
constexpr std::uint32_t key_hash(std::string_view key, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ seed;
  for (const char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

// The one entry number a key can have, or -1.
int probe(const KeyIndex& index, std::string_view key);

struct BuiltIndex {
  std::uint32_t seed = 0;
  std::vector<std::int16_t> buckets;
  KeyIndex view() const { return {seed, buckets}; }
};
// A collision-free index for distinct keys; nullopt when no seed below the
// search limit separates them (never for a handful of keys).
std::optional<BuiltIndex> build_key_index(std::span<const std::string_view> keys);

}  // namespace vorlix
