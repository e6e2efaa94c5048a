#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace engine {

// Standard alphabet with "=" padding (RFC 4648, section 4), no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// The same text appended to out, in place.
void base64_append(std::string& out, std::span<const std::uint8_t> bytes);

}
