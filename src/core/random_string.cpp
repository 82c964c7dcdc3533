#include "core/random_string.h"

#include <cstdint>
#include <vector>

#include "core/fatal.h"
#include "core/os.h"

namespace vorlix {

std::string random_string(Os& os, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  // Unfilled bytes would give a key of all "a": anyone could pair.
  if (n > 0 && !os.random_bytes(bytes)) fatal_end("the system's random source failed");
  std::string out;
  out.reserve(n);
  for (const std::uint8_t b : bytes) out += kRandomAlphabet[b % kRandomAlphabet.size()];
  return out;
}

}  // namespace vorlix
