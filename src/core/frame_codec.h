#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorlix {

// Baseline JFIF 1.02, 4:2:0, Annex K tables at the level's quality, standard
// Huffman tables. Input is BGRX, rows top to bottom. nullopt on an encoder error.
std::optional<std::vector<std::uint8_t>> encode_frame(std::span<const std::uint8_t> pixels, int w,
                                                      int h, int level);

}  // namespace vorlix
