// Code units made notation eight at a time with SSE2, for the baseline
// row's loops that write it two bytes a digit (units_to_notation.cpp) and
// one byte a digit (latin1_to_notation.cpp).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hanhex::baseline {

#if defined(__SSE2__)
// The zero units and surrogates among eight, two mask bits each.
inline unsigned StopBits(__m128i v) {
  const __m128i zero = _mm_cmpeq_epi16(v, _mm_setzero_si128());
  const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                            _mm_set1_epi16(static_cast<short>(0xD800)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(zero, surrogate)));
}

// The digits of eight units as 32 bytes in two registers: the bytes of each
// unit, high first, split into nibbles, each nibble made its digit ('0' + n,
// and 7 more past 9); WriteEightGroups widens them to units.
inline void EightDigits(__m128i v, __m128i& first, __m128i& second) {
  const __m128i high_first = _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8));
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(high_first, 4), low_nibble);
  const __m128i low_nibbles = _mm_and_si128(high_first, low_nibble);
  const auto digits = [](__m128i nibbles) {
    const __m128i past_nine = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), past_nine);
  };
  first = digits(_mm_unpacklo_epi8(high_nibbles, low_nibbles));
  second = digits(_mm_unpackhi_epi8(high_nibbles, low_nibbles));
}

inline void WriteEightGroups(char16_t* out, __m128i v) {
  __m128i first, second;
  EightDigits(v, first, second);
  const __m128i zero = _mm_setzero_si128();
  auto* const to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, _mm_unpacklo_epi8(first, zero));
  _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(first, zero));
  _mm_storeu_si128(to + 2, _mm_unpacklo_epi8(second, zero));
  _mm_storeu_si128(to + 3, _mm_unpackhi_epi8(second, zero));
}

inline void WriteEightDigitBytes(char* out, __m128i v) {
  __m128i first, second;
  EightDigits(v, first, second);
  auto* const to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, first);
  _mm_storeu_si128(to + 1, second);
}
#endif


}  // namespace hanhex::baseline
