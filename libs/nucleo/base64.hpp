#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace nucleo {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string para_base64(std::span<const std::uint8_t> bytes);

}  // namespace nucleo
