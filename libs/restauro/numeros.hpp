#pragma once

#include <cstdint>
#include <limits>

namespace restauro {

// Float to unsigned 32 bits as a saturating cast: NaN and negatives give 0,
// values from 2^32 up give the largest value.
inline std::uint32_t saturar_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace restauro
