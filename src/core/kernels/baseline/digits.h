// The digits of eight code units at once with SSE2, for the baseline row's
// writers of notation: as bytes (baseline.cpp, latin1_to_notation.cpp) and
// as code units (units_to_notation.cpp); and where the loops on code units
// stop.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace hanhex::baseline {

/// The 32 digits of the eight units in `v`, a byte each: the bytes of each
/// unit high first, split into nibbles, each nibble made its digit ('0' + n,
/// and 7 more past 9). Units 0-3 in `first`, 4-7 in `second`.
struct EightGroups {
  __m128i first, second;
};

inline EightGroups DigitsOfEight(__m128i v) {
  const __m128i high_first = _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8));
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(high_first, 4), low_nibble);
  const __m128i low_nibbles = _mm_and_si128(high_first, low_nibble);
  const auto digits = [](__m128i nibbles) {
    const __m128i past_nine = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), past_nine);
  };
  return {digits(_mm_unpacklo_epi8(high_nibbles, low_nibbles)), digits(_mm_unpackhi_epi8(high_nibbles, low_nibbles))};
}

/// The 32 digits of the eight units in `v` from `out` on, a byte or a code
/// unit each.
inline void WriteEightGroups(char* out, __m128i v) {
  const auto [first, second] = DigitsOfEight(v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 1, second);
}
inline void WriteEightGroups(char16_t* out, __m128i v) {
  const auto [first, second] = DigitsOfEight(v);
  const __m128i zero = _mm_setzero_si128();
  auto* const to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, _mm_unpacklo_epi8(first, zero));
  _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(first, zero));
  _mm_storeu_si128(to + 2, _mm_unpacklo_epi8(second, zero));
  _mm_storeu_si128(to + 3, _mm_unpackhi_epi8(second, zero));
}

/// The zero units and surrogates among the eight in `v`, two mask bits each.
inline unsigned StopBits(__m128i v) {
  const __m128i zero = _mm_cmpeq_epi16(v, _mm_setzero_si128());
  const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                            _mm_set1_epi16(static_cast<short>(0xD800)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(zero, surrogate)));
}

}  // namespace hanhex::baseline
#endif
