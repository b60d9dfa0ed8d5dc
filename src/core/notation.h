// Unicode notation: two digits make a byte (a pair), four a UTF-16 code unit
// (a group), and sixteen the units of four groups side by side (a block),
// read and checked at once where the machine allows it; and the digits of a
// unit.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "target_namespace.h"
#include "utf16.h"

namespace hanhex {

inline constexpr std::uint8_t kNotADigit = 0xFF;

inline constexpr std::array<std::uint8_t, 256> kDigitValue = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotADigit);
  for (std::size_t d = 0; d < 10; ++d) table['0' + d] = static_cast<std::uint8_t>(d);
  for (std::size_t d = 0; d < 6; ++d) {
    table['A' + d] = static_cast<std::uint8_t>(10 + d);
    table['a' + d] = static_cast<std::uint8_t>(10 + d);
  }
  return table;
}();

// Two digits of notation, read as the byte they stand for, or kBadPair when
// either is not a digit: indexed by first << 8 | second. One lookup a pair
// both checks and reads it.
inline constexpr unsigned kBadPair = 0x100;
extern const std::array<std::uint16_t, 1u << 16> kPairValue;

/// Raises EConvertError for `pair`, as HexToInt does.
[[noreturn]] void ThrowNotAnInteger(std::string_view pair);

/// Raises the EConvertError of the group of four bytes at `g`, one of whose
/// pairs is bad: the low pair is read first, so it is named when both are.
[[noreturn]] void ThrowBadGroup(const char* g);

inline namespace HANHEX_TARGET {

inline unsigned Pair(const char* p) {
  return kPairValue[std::size_t{static_cast<unsigned char>(p[0])} << 8 | static_cast<unsigned char>(p[1])];
}

// The code unit of a group of four bytes (the high pair first in the text),
// or a value above 0xFFFF when either pair is bad.
inline unsigned Group(const char* g) {
  const unsigned high = Pair(g), low = Pair(g + 2);
  // A bad high pair already lands above 0xFFFF; a bad low pair is lifted there.
  return high << 8 | low | (low & kBadPair) << 8;
}
inline bool IsBad(unsigned group) { return group > 0xFFFF; }

// Writes the four upper-case digits of `u`, high first. The digits are made
// side by side in one word, a nibble per byte, which is quicker than a digit
// table: a nibble of 10 or more carries into bit 4 once 6 is added, and those
// bytes get the 7 that lies between '9' and 'A'.
inline void WriteGroup(char* out, char16_t u) {
  const std::uint32_t v = u;
  // The first digit goes in the byte that comes first in memory.
  const std::uint32_t nibbles = std::endian::native == std::endian::little
                                    ? v >> 12 | (v & 0x0F00u) | (v & 0x00F0u) << 12 | (v & 0x000Fu) << 24
                                    : (v & 0xF000u) << 12 | (v & 0x0F00u) << 8 | (v & 0x00F0u) << 4 | (v & 0x000Fu);
  const std::uint32_t letters = ((nibbles + 0x06060606u) >> 4) & 0x01010101u;
  const std::uint32_t digits = nibbles + 0x30303030u + letters * 7;
  std::memcpy(out, &digits, 4);
}

// Four groups of notation read side by side: their code units in the four
// 32-bit lanes of an SSE2 register, which every x86-64 machine has, or of an
// array elsewhere.
#if defined(__SSE2__)
using Block = __m128i;

// Reads the four groups at `g`; false when any of the 16 bytes is not a
// digit (`block` is then of no use).
inline bool ReadBlock(const char* g, Block& block) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
  // Unsigned "below" by way of signed compares on values moved by 0x80.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmplt_epi8(_mm_xor_si128(digit, flip), _mm_set1_epi8(static_cast<char>(10 ^ 0x80)));
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = _mm_cmplt_epi8(_mm_xor_si128(letter, flip), _mm_set1_epi8(static_cast<char>(6 ^ 0x80)));
  if (_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) != 0xFFFF) return false;
  const __m128i nibbles =
      _mm_or_si128(_mm_and_si128(is_digit, digit), _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  // Each pair of nibbles to a byte (first << 4 | second) in a 16-bit lane,
  // then each pair of bytes to a unit (high << 8 | low) in a 32-bit lane.
  const __m128i bytes =
      _mm_or_si128(_mm_and_si128(_mm_slli_epi16(nibbles, 4), _mm_set1_epi16(0xF0)), _mm_srli_epi16(nibbles, 8));
  block = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(bytes, 8), _mm_set1_epi32(0xFF00)), _mm_srli_epi32(bytes, 16));
  return true;
}

inline bool AnyZero(Block b) { return _mm_movemask_epi8(_mm_cmpeq_epi32(b, _mm_setzero_si128())) != 0; }

inline __m128i SurrogateLanes(Block b) {
  return _mm_cmpeq_epi32(_mm_and_si128(b, _mm_set1_epi32(0xF800)), _mm_set1_epi32(0xD800));
}
inline bool AnySurrogate(Block b) { return _mm_movemask_epi8(SurrogateLanes(b)) != 0; }

inline void StoreUnits(Block b, std::uint32_t (&units)[4]) { _mm_storeu_si128(reinterpret_cast<__m128i*>(units), b); }

#else
struct Block {
  std::uint32_t unit[4];
};

inline bool ReadBlock(const char* g, Block& block) {
  unsigned all = 0;
  for (int k = 0; k < 4; ++k) all |= block.unit[k] = Group(g + 4 * k);
  return !IsBad(all);
}

inline bool AnyZero(const Block& b) {
  return (b.unit[0] == 0) | (b.unit[1] == 0) | (b.unit[2] == 0) | (b.unit[3] == 0);
}

inline bool AnySurrogate(const Block& b) {
  return IsSurrogate(b.unit[0]) | IsSurrogate(b.unit[1]) | IsSurrogate(b.unit[2]) | IsSurrogate(b.unit[3]);
}

inline void StoreUnits(const Block& b, std::uint32_t (&units)[4]) { std::memcpy(units, b.unit, sizeof units); }

#endif

}  // namespace HANHEX_TARGET
}  // namespace hanhex
