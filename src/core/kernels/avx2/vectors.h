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

// Sixteen units in order, 16 bits each, from two registers of eight in
// 32-bit lanes, each below 0x10000.
inline __m256i Packed(__m256i first, __m256i second) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xD8);
}

// eight(lanes) for each half of sixteen units, each unit in a 32-bit lane,
// and the sixteen results (each below 0x10000) packed back in order: the
// form of every gather a unit at a time.
template <class Eight>
inline __m256i EachOfSixteen(__m256i v, Eight eight) {
  return Packed(eight(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v))),
                eight(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1))));
}

// Which of sixteen units a page's round trip leaves as they are: a step all
// in ASCII (but zero) and the page's two longest runs, as most steps of
// Chinese text are, by range; any other by the bits of its units, two gathers of
// eight from a table of 8 KiB that stays in the first-level cache. (Runs
// chosen for the commonest punctuation, tested by range beside them, made
// prose quicker and classical poetry slower: there the test's branch went
// either way at random. Units told one by one where only a few lie outside
// the ranges fail the same way.) The ranges are held in registers made
// once, before a loop: read through the table's pointer, which the loops'
// byte stores might alias, they would be read again at every step.
class KeptTest {
 public:
  explicit KeptTest(const RoundTripTable& round_trip)
      : kept_(reinterpret_cast<const int*>(round_trip.kept)),
        ascii_(1, 0x7F),
        longest_(round_trip.longest[0].from, round_trip.longest[0].to),
        second_(round_trip.longest[1].from, round_trip.longest[1].to) {}
  /// How far each unit lies past ASCII and the longest runs, saturated: 0
  /// in one.
  __m256i PastFirst(__m256i v) const {
    return _mm256_min_epu16(_mm256_min_epu16(ascii_.Past(v), longest_.Past(v)), second_.Past(v));
  }
  /// The lanes kept, two mask bits each.
  std::uint32_t Kept(__m256i v) const {
    const auto zero_lanes = [](__m256i x) {
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, _mm256_setzero_si256())));
    };
    const std::uint32_t in_range = zero_lanes(PastFirst(v));
    if (in_range == 0xFFFFFFFFu) return in_range;
    // Each unit's bit, a lane of 0 or 1.
    const __m256i bits = EachOfSixteen(v, [this](__m256i u) {
      const __m256i words = _mm256_i32gather_epi32(kept_, _mm256_srli_epi32(u, 5), 4);
      return _mm256_and_si256(_mm256_srlv_epi32(words, _mm256_and_si256(u, _mm256_set1_epi32(31))),
                              _mm256_set1_epi32(1));
    });
    return in_range | ~zero_lanes(bits);
  }

 private:
  struct Range {
    Range(unsigned from, unsigned to)
        : from(_mm256_set1_epi16(static_cast<short>(from))), span(_mm256_set1_epi16(static_cast<short>(to - from))) {}
    __m256i Past(__m256i v) const { return _mm256_subs_epu16(_mm256_sub_epi16(v, from), span); }
    __m256i from, span;
  };
  const int* kept_;
  Range ascii_, longest_, second_;
};

// round_trip->units[u] for each of sixteen units in order, `kept` their
// KeptTest::Kept: a few others are looked up one by one, more by two
// gathers of 32 bits (the table has one unit more for the last one's upper
// half).
inline __m256i Mapped(const RoundTripTable* round_trip, __m256i v, std::uint32_t kept) {
  std::uint32_t looked_up = ~kept & 0x55555555u;
  if (looked_up == 0) return v;
  if (PopCount(looked_up) <= 4) {
    // Each blended in where it goes: units stored one by one and loaded as
    // one vector would wait for the stores to drain.
    alignas(32) char16_t units[16];
    Store(units, v);
    const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (; looked_up != 0; looked_up &= looked_up - 1) {
      const int lane = std::countr_zero(looked_up) / 2;
      v = _mm256_blendv_epi8(v, _mm256_set1_epi16(static_cast<short>(round_trip->units[units[lane]])),
                             _mm256_cmpeq_epi16(lanes, _mm256_set1_epi16(static_cast<short>(lane))));
    }
    return v;
  }
  const auto* const table = reinterpret_cast<const int*>(round_trip->units);
  return EachOfSixteen(v, [table](__m256i u) {
    return _mm256_and_si256(_mm256_i32gather_epi32(table, u, 2), _mm256_set1_epi32(0xFFFF));
  });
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
