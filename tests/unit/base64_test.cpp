// The vector and table paths of the base64 encoder against the textbook
// definition, over every length that reaches their loop ends and tails.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.h"

namespace vorlix {
namespace {

std::string reference(const std::vector<std::uint8_t>& bytes, std::string_view alphabet, bool pad) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::uint8_t b : bytes) {
    bits = bits << 8 | b;
    count += 8;
    while (count >= 6) out += alphabet[(bits >> (count -= 6)) & 63];
  }
  if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
  while (pad && out.size() % 4 != 0) out += '=';
  return out;
}

TEST(Base64, MatchesTheBitByBitDefinitionAtEveryLength) {
  constexpr std::string_view kStandard =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::string_view kUrl =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<std::uint8_t> bytes;
  std::uint32_t seed = 7;
  for (std::size_t size = 0; size <= 200; ++size) {
    // Every byte value, then noise, so all 64 characters turn up in each lane.
    bytes.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<std::uint8_t>(size < 100 ? i * 3 + size
                                                      : (seed = seed * 1103515245 + 12345) >> 24);
    }
    ASSERT_EQ(base64_standard(bytes), reference(bytes, kStandard, true)) << size;
    ASSERT_EQ(base64_url(bytes), reference(bytes, kUrl, false)) << size;
  }
  bytes.resize(100003);
  for (auto& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  EXPECT_EQ(base64_standard(bytes), reference(bytes, kStandard, true));
  EXPECT_EQ(base64_url(bytes), reference(bytes, kUrl, false));
}

}  // namespace
}  // namespace vorlix
