// Notation read sixteen groups (64 bytes) at a time, for the avx2 row's
// notation reader, UTF-8 writer and double-byte loops. A byte is a digit by
// the nibble tables of lookup_tables.h.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "kernels/avx2/vectors.h"
#include "kernels/lookup_tables.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {

// The units come out in 16-bit lanes, the two halves' packed side by side,
// which leaves them in the order "woven": units 0-3 and 8-11 in the low 128
// bits, 4-7 and 12-15 in the high ones. Nothing downstream needs them in
// order but the stores and the look at a unit's neighbours, which put them
// back.

// The byte values of the 16 digit pairs of 32 bytes, in 16-bit lanes
// (the high byte of a unit in the even lane, its low byte in the odd one).
inline __m256i PairValues(__m256i high, __m256i low) {
  const __m256i nibbles = _mm256_add_epi8(low, _mm256_shuffle_epi8(Broadcast(hex_nibbles::kLetterValue), high));
  return _mm256_maddubs_epi16(nibbles, _mm256_set1_epi16(0x0110));
}

// The units of sixteen groups, woven, from the pair values of each half.
inline __m256i WovenUnits(__m256i pairs0, __m256i pairs1) {
  const __m256i high_first = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                              1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(_mm256_packus_epi16(pairs0, pairs1), high_first);
}

// Reads the sixteen groups at `g` into `units`, woven; false when any of the
// 64 bytes is not a digit or any group is 0000 (`units` is then of no use).
inline bool ReadSixteen(const char* g, __m256i& units) {
  const __m256i c0 = Load(g), c1 = Load(g + 32);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high0 = _mm256_and_si256(_mm256_srli_epi16(c0, 4), nibble);
  const __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(c1, 4), nibble);
  const __m256i low0 = _mm256_and_si256(c0, nibble), low1 = _mm256_and_si256(c1, nibble);
  const __m256i kinds_high = Broadcast(hex_nibbles::kHighNibbleKind),
                kinds_low = Broadcast(hex_nibbles::kLowNibbleKind);
  // A byte's kind is 0 where it is no digit: the smaller of two is 0 where
  // either is.
  const __m256i kinds =
      _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(kinds_high, high0), _mm256_shuffle_epi8(kinds_low, low0)),
                      _mm256_and_si256(_mm256_shuffle_epi8(kinds_high, high1), _mm256_shuffle_epi8(kinds_low, low1)));
  units = WovenUnits(PairValues(high0, low0), PairValues(high1, low1));
  const __m256i stop = _mm256_or_si256(_mm256_cmpeq_epi8(kinds, _mm256_setzero_si256()),
                                       _mm256_cmpeq_epi16(units, _mm256_setzero_si256()));
  return _mm256_testz_si256(stop, stop) != 0;
}

// Reads the `n` groups at `g` (fewer than 16) as ReadSixteen does, from a
// copy padded with 0001 groups, a one-byte unit each.
inline bool ReadSixteenOfFewer(const char* g, std::size_t n, __m256i& units) {
  alignas(32) char padded[64];
  for (std::size_t k = 0; k < sizeof padded; k += 4) std::memcpy(padded + k, "0001", 4);
  std::memcpy(padded, g, 4 * n);
  return ReadSixteen(padded, units);
}

// The 16-bit lanes of a compare mask that are set.
inline unsigned LanesSet(__m256i mask) { return PopCount(static_cast<std::uint32_t>(_mm256_movemask_epi8(mask))) / 2; }

// The same for groups known to be digits.
inline __m256i ReadCheckedSixteen(const char* g) {
  const __m256i c0 = Load(g), c1 = Load(g + 32);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  return WovenUnits(PairValues(_mm256_and_si256(_mm256_srli_epi16(c0, 4), nibble), _mm256_and_si256(c0, nibble)),
                    PairValues(_mm256_and_si256(_mm256_srli_epi16(c1, 4), nibble), _mm256_and_si256(c1, nibble)));
}

// Woven lanes to units in order and back: the same swap of the middle 64-bit
// quarters both ways.
inline __m256i Unweave(__m256i v) { return _mm256_permute4x64_epi64(v, 0xD8); }

// The sixteen groups at `g`, checked, their last `16 - n` 0000: the units
// of the first n and then a zero byte each. Shorter notation is read from a
// copy.
inline __m256i ReadPaddedSixteen(const char* g, std::size_t n) {
  alignas(32) char padded[64];
  std::memset(padded, '0', sizeof padded);
  std::memcpy(padded, g, 4 * n);
  return ReadCheckedSixteen(padded);
}

// Sixteen woven units, all below 0x80, as one byte each at `out`, which has
// room for 16; returns the end.
inline char* PutAsciiSixteen(char* out, __m256i woven) {
  const __m256i units = Unweave(woven);
  Store(out, _mm_packus_epi16(_mm256_castsi256_si128(units), _mm256_extracti128_si256(units, 1)));
  return out + 16;
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
