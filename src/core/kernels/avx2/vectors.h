// What the avx2 row's files share: loads and stores, tables in both halves
// of a register, and the shuffles that pack kept 16-bit lanes together.
#pragma once

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "double_byte_tables.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {

inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// A table of 16 bytes for a shuffle, in both halves of a register.
inline __m256i Broadcast(const std::array<std::uint8_t, 16>& table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

inline unsigned PopCount(std::uint32_t w) { return static_cast<unsigned>(_mm_popcnt_u32(w)); }

// Whether any of the 64 bytes at `p` is zero.
inline bool AnyZeroByte(const void* p) {
  const __m256i a = Load(p), b = Load(static_cast<const char*>(p) + 32);
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(a, b), _mm256_setzero_si256())) != 0;
}

// Whether sixteen code units in order, none of them zero, hold surrogates
// only as halves of pairs, which UTF-8 keeps as they are: each high one
// followed by a low one (the last by `next`, the unit after them, or 0 where
// there is none) and each low one after a high one (the first after the
// unit before them where `high_before`). Sets `high_before` for the sixteen
// after them.
inline bool WholePairs(__m256i units, unsigned next, bool& high_before) {
  const __m256i kind = _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xFC00)));
  const auto lanes = [kind](int value) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi16(kind, _mm256_set1_epi16(static_cast<short>(value)))));
  };
  const std::uint32_t high = lanes(0xD800), low = lanes(0xDC00);
  const bool high_last = (high >> 30) != 0;
  if (low != ((high << 2) | (high_before ? 3u : 0u))) return false;
  if (high_last && (next & ~0x3FFu) != 0xDC00) return false;
  high_before = high_last;
  return true;
}

// Which units of a step a page's round trip may change (see KeptUnits):
// ASCII and the units of blocks it keeps whole are told 32 at a time from
// their bytes, by range and by two shuffles of the high byte; the others
// are looked up in the table. (A bit for each unit of the blocks kept only
// in part, looked up before the table, measured slower here: a step of
// Chinese text holds a few such units, punctuation, whose bits cost as much
// as their entries, and a page that keeps its ideographs only in part, as
// Big5, has too many for either.) Zero units and surrogates always count,
// so a step with none holds no stop. The tables are held in registers made
// once, before a loop: read through the table's pointer, which the loops'
// stores might alias, they would be read again at every step.
class KeptTest {
 public:
  explicit KeptTest(const RoundTripTable& round_trip)
      : low_rows_(Broadcast(round_trip.kept->block_rows[0])), high_rows_(Broadcast(round_trip.kept->block_rows[1])) {}

  /// The units of the 32 in `a` then `b` that the page may change, a bit
  /// each in order: all those it changes, and no unit of ASCII or of a
  /// block it keeps whole.
  std::uint32_t Changed(__m256i a, __m256i b) const {
    // A unit packed to a byte with signed saturation is itself below
    // U+0100, 0xFF above (0 from U+8000): ASCII but zero is a positive byte.
    // (Packing takes the quarters as a 0-7, b 0-7, a 8-15, b 8-15: the
    // bits are put in order only where some are set.)
    const __m256i ascii = _mm256_cmpgt_epi8(_mm256_packus_epi16(a, b), _mm256_setzero_si256());
    const __m256i high = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
    const __m256i left = _mm256_andnot_si256(ascii, NotIn(low_rows_, high_rows_, Nibbles(high)));
    if (_mm256_testz_si256(left, left) != 0) return 0;
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(InOrder(left)));
  }
  /// The same for the sixteen of `v`.
  std::uint32_t Changed(__m256i v) const { return Changed(v, v) & 0xFFFF; }

 private:
  static __m256i InOrder(__m256i packed) { return _mm256_permute4x64_epi64(packed, 0xD8); }

  // A byte's low nibble, which picks a row, and its high one's bit in the
  // row of either table (0 in the other).
  struct Nibble {
    __m256i row, low_bit, high_bit;
  };
  static Nibble Nibbles(__m256i bytes) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i column = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    const __m256i low_bit = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32,
                                             64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i high_bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0,
                                              0, 1, 2, 4, 8, 16, 32, 64, -128);
    return {_mm256_and_si256(bytes, nibble), _mm256_shuffle_epi8(low_bit, column),
            _mm256_shuffle_epi8(high_bit, column)};
  }
  // 0xFF for each byte whose bit is clear in the tables `low` (high nibbles
  // 0-7) and `high` (8-15).
  static __m256i NotIn(__m256i low, __m256i high, const Nibble& n) {
    const __m256i hit = _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(low, n.row), n.low_bit),
                                        _mm256_and_si256(_mm256_shuffle_epi8(high, n.row), n.high_bit));
    return _mm256_cmpeq_epi8(hit, _mm256_setzero_si256());
  }

  __m256i low_rows_, high_rows_;
};

// round_trip->units[u] for each of sixteen units in order where `changed`
// has its bit: a few looked up one by one, more by two gathers of 32 bits
// (the table has one unit more for the last one's upper half).
inline __m256i Mapped(const RoundTripTable* round_trip, __m256i v, std::uint32_t changed) {
  if (changed == 0) return v;
  if (PopCount(changed) <= 4) {
    // Each blended in where it goes: units stored one by one and loaded as
    // one vector would wait for the stores to drain.
    alignas(32) char16_t units[16];
    Store(units, v);
    const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (; changed != 0; changed &= changed - 1) {
      const int lane = std::countr_zero(changed);
      v = _mm256_blendv_epi8(v, _mm256_set1_epi16(static_cast<short>(round_trip->units[units[lane]])),
                             _mm256_cmpeq_epi16(lanes, _mm256_set1_epi16(static_cast<short>(lane))));
    }
    return v;
  }
  const auto* const table = reinterpret_cast<const int*>(round_trip->units);
  const __m256i low = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
  const __m256i high = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1));
  const __m256i mask = _mm256_set1_epi32(0xFFFF);
  const __m256i first = _mm256_and_si256(_mm256_i32gather_epi32(table, low, 2), mask);
  const __m256i second = _mm256_and_si256(_mm256_i32gather_epi32(table, high, 2), mask);
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xD8);
}

// Units packed together: the UTF-8 decode and the double-byte decode make a
// unit for every byte of a block and keep those of the bytes that start a
// character, eight 16-bit lanes at a time, with a shuffle picked by which of
// them are kept.
struct PackStep {
  std::array<std::uint8_t, 16> shuffle;
};

// Indexed by the 16-bit lanes kept, a bit each: they move to the front.
inline const std::array<PackStep, 256>& PackSteps() {
  static const std::array<PackStep, 256> steps = [] {
    std::array<PackStep, 256> t{};
    for (unsigned kept = 0; kept < 256; ++kept) {
      unsigned at = 0;
      for (unsigned lane = 0; lane < 8; ++lane) {
        if (!(kept >> lane & 1)) continue;
        t[kept].shuffle[at++] = static_cast<std::uint8_t>(2 * lane);
        t[kept].shuffle[at++] = static_cast<std::uint8_t>(2 * lane + 1);
      }
      for (; at < 16; ++at) t[kept].shuffle[at] = 0x80;
    }
    return t;
  }();
  return steps;
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
