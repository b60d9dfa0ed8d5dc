// What every codec shares: the two characters the conversions put in for
// what they cannot convert, the surrogate ranges of UTF-16, and unaligned
// little-endian words.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "target_namespace.h"

namespace hanhex {

/// Decoding puts it in for a byte sequence that is not a character.
inline constexpr char16_t kReplacementCharacter = 0xFFFD;
/// Encoding puts it in for a character the code page lacks, and for a lone
/// surrogate.
inline constexpr char kDefaultCharacter = '?';

inline namespace HANHEX_TARGET {

inline bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
/// Either kind, for a unit held in a wider integer.
inline bool IsSurrogate(std::uint32_t u) { return (u & 0xF800) == 0xD800; }

/// The four bytes at `p`, the first one lowest, in one load where the
/// machine allows it.
inline std::uint32_t LoadLittleEndian32(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  } else {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  }
}

/// Stores the four bytes of `w` at `p`, the lowest first.
inline void StoreLittleEndian32(char* p, std::uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &w, 4);
  } else {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(w >> (8 * k));
  }
}

}  // namespace HANHEX_TARGET
}  // namespace hanhex
