#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <memory>

namespace vorlix {

namespace {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  std::uint8_t chunk[16384];
  for (;;) {
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes behind the end of the stream mean the entry is not what was stored.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      default:  // an error, or a stream cut short
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const int n = probe(data_.index, key);
  if (n < 0 || static_cast<std::size_t>(n) >= data_.entries.size()) return std::nullopt;
  const AssetEntry& entry = data_.entries[n];
  if (entry.key != key) return std::nullopt;
  return brotli_decode(entry.stored);
}

std::vector<std::string_view> AssetTable::script_hashes(std::string_view page) const {
  std::vector<std::string_view> out;
  const int n = probe(data_.page_index, page);
  if (n >= 0 && static_cast<std::size_t>(n) < data_.page_script_hashes.size() &&
      data_.page_script_hashes[n].page == page) {
    const auto own = data_.page_script_hashes[n].hashes;
    out.assign(own.begin(), own.end());
  }
  out.insert(out.end(), data_.global_script_hashes.begin(), data_.global_script_hashes.end());
  return out;
}

}  // namespace vorlix
