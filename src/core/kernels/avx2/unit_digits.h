// Code units made notation sixteen at a time, for the avx2 row's loops that
// write it two bytes a digit (units_to_notation.cpp) and one byte a digit
// (latin1_to_notation.cpp).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/avx2/vectors.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {

// The zero units and surrogates among sixteen, two mask bits each.
inline std::uint32_t StopBits(__m256i v) {
  const __m256i zero = _mm256_cmpeq_epi16(v, _mm256_setzero_si256());
  const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                               _mm256_set1_epi16(static_cast<short>(0xD800)));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(zero, surrogate)));
}

// Whether UTF-8 takes the sixteen units `v`, at `i` of the `n` at `units`,
// as they are: no zero unit, and surrogates only as halves of pairs (see
// WholePairs).
inline bool PlainOrPairs(__m256i v, const char16_t* units, std::size_t i, std::size_t n, bool& high_before) {
  if (StopBits(v) == 0) {
    high_before = false;
    return true;
  }
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, _mm256_setzero_si256())) != 0) return false;
  return WholePairs(v, i + 16 < n ? units[i + 16] : 0u, high_before);
}

// The digits of sixteen units in two registers of 32 digit bytes, each
// unit's bytes high first and split into nibbles, each nibble looked up as
// its digit: unpacking works within each half of the register, so `first`
// holds units 0-3 in its low half and 8-11 in its high one, `second` 4-7
// and 12-15.
inline void SixteenDigits(__m256i v, __m256i& first, __m256i& second) {
  const __m256i high_first =
      _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                                              6, 9, 8, 11, 10, 13, 12, 15, 14));
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i high_nibbles = _mm256_and_si256(_mm256_srli_epi16(high_first, 4), low_nibble);
  const __m256i low_nibbles = _mm256_and_si256(high_first, low_nibble);
  const __m256i digit_of =
      _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', '0', '1', '2',
                       '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  first = _mm256_shuffle_epi8(digit_of, _mm256_unpacklo_epi8(high_nibbles, low_nibbles));
  second = _mm256_shuffle_epi8(digit_of, _mm256_unpackhi_epi8(high_nibbles, low_nibbles));
}

// The digits of sixteen units as 64 code units at `out`.
inline void WriteSixteenGroups(char16_t* out, __m256i v) {
  __m256i first, second;
  SixteenDigits(v, first, second);
  auto* const to = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(to, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(first)));
  _mm256_storeu_si256(to + 1, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(second)));
  _mm256_storeu_si256(to + 2, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(first, 1)));
  _mm256_storeu_si256(to + 3, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(second, 1)));
}

// The digits of sixteen units as 64 bytes at `out`: with their quarters
// put in the order 0, 2, 1, 3 first, each half of `first` and `second` holds
// the digits of four units in order, and the two are stored whole.
inline void WriteSixteenDigitBytes(char* out, __m256i v) {
  __m256i first, second;
  SixteenDigits(_mm256_permute4x64_epi64(v, 0xD8), first, second);
  auto* const to = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(to, first);
  _mm256_storeu_si256(to + 1, second);
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
