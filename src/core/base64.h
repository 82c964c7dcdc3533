#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vorlix {

// RFC 4648 section 4: standard alphabet, "=" padding, no line breaks.
std::string base64_standard(std::span<const std::uint8_t> bytes);
// RFC 4648 section 5: "-" and "_", no padding.
std::string base64_url(std::span<const std::uint8_t> bytes);

}  // namespace vorlix
